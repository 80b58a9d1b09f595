// Song image: the loader's parsed view of a column-split, delta-coded song.
#pragma once
#include <cstdint>

inline constexpr int kLanesPerChannel = 10;  // notes, programs, pitch bend, controllers 1-7
enum LaneKind { LaneNotes = 0, LanePrograms = 1, LanePitchBend = 2, LaneController1 = 3 };

struct LaneView {
  uint32_t count;
  const uint8_t* start;  // first column
};

struct SongView {
  uint32_t ticksPerQuarter;
  uint32_t tickRateDenominator;
  uint32_t songLength;
  uint32_t tempoCount;
  const uint8_t* tempoMap;
  LaneView lanes[16][kLanesPerChannel];  // only lanes[c][0].count is meaningful when it is 0
  const uint8_t* settings;    // block 1 content
  const uint8_t* patchBank;   // block 2 content
  const char* lyricSlots[256];
};

extern const char defaultLyric[];

inline uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// 24-bit tick delta of entry i of a column-split lane of n entries starting at p.
inline uint32_t laneDelta(const uint8_t* p, uint32_t n, uint32_t i) {
  return uint32_t(p[i]) | uint32_t(p[n + i]) << 8 | uint32_t(p[2 * n + i]) << 16;
}

// Trusting parser of the linked-in image; fails only on the two block-size limits.
bool songParse(SongView& view, const uint8_t* image);
