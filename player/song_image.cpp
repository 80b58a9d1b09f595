// Song image: records where the header, tempo map, lanes and trailing blocks of an image lie.
#include "player/song_image.h"

#include <cstddef>

const char defaultLyric[] = " ";

namespace {
constexpr uint32_t kSettingsLimit = 16384;
constexpr uint32_t kPatchBankLimit = 1048576;
constexpr uint32_t kLyricLimit = 8192;
constexpr uint32_t kSlots = 256;
constexpr int kLaneWidth[kLanesPerChannel] = {5, 4, 5, 4, 4, 4, 4, 4, 4, 4};
}  // namespace

bool songParse(SongView& view, const uint8_t* image) {
  const uint8_t* p = image;
  view.ticksPerQuarter = readU32(p);
  view.tickRateDenominator = view.ticksPerQuarter * 10000u;
  view.songLength = readU32(p + 4);
  view.tempoCount = readU32(p + 8);
  view.tempoMap = p + 12;
  p += 12 + size_t(10) * view.tempoCount;

  for (int c = 0; c < 16; ++c) {
    LaneView* lanes = view.lanes[c];
    for (int k = 0; k < kLanesPerChannel; ++k) lanes[k] = LaneView{0, nullptr};
    // Lane order in the image: notes, programs, pitch bend, controllers 1 to 7.
    for (int k = 0; k < kLanesPerChannel; ++k) {
      uint32_t n = readU32(p);
      p += 4;
      lanes[k] = LaneView{n, p};
      p += size_t(kLaneWidth[k]) * n;
      if (k == LaneNotes && n == 0) break;  // an empty channel is the bare count
    }
  }

  uint32_t size = readU32(p);
  if (size > kSettingsLimit) return false;
  view.settings = p + 4;
  p += 4 + size_t(size);

  size = readU32(p);
  if (size > kPatchBankLimit) return false;
  view.patchBank = p + 4;
  p += 4 + size_t(size);

  size = readU32(p);
  const uint8_t* block = p + 4;
  if (size == 0 || size >= kLyricLimit) {
    for (uint32_t i = 0; i < kSlots; ++i) view.lyricSlots[i] = defaultLyric;
  } else {
    // Only the first 256 strings have a slot; a larger count is cut there.
    uint32_t count = readU32(block);
    if (count > kSlots) count = kSlots;
    for (uint32_t i = 0; i < kSlots; ++i)
      view.lyricSlots[i] = i < count ? reinterpret_cast<const char*>(block + readU32(block + 4 + 4 * i)) : nullptr;
  }
  return true;
}
