// Sequencer: turns the song's lanes into one EventStream per event tick.
#pragma once
#include <cstdint>
#include "player/song_image.h"

inline constexpr int kStreamCapacity = 4096;
inline constexpr uint32_t kNoTick = 0xFFFFFFFFu;
inline constexpr uint8_t kStreamEnd = 0xFD;

struct LaneCursor {
  const uint8_t* data;  // the current entry's byte in the first column
  uint32_t index;
  uint32_t nextTick;
  uint8_t value[2];
};

struct Sequencer {
  uint32_t currentTick;
  uint32_t nextEventTick;
  const uint8_t* tempoMap;
  uint32_t nextTempoTick;
  uint32_t tempoIndex;
  uint32_t tickRateNumerator;
  LaneCursor cursors[16][10];  // indexed like SongView::lanes
  uint8_t stream[kStreamCapacity];
  uint32_t streamLength;  // bytes of the last stream, terminator included
  // The last step's messages did not all fit the buffer: those left over stay pending on the
  // same tick and come out in the next step, zero frames later.
  bool deferred;
};

// The engine-free core, shared with tools that walk a song without playing it.
// Rewinds the tempo map and every lane of the song's non-empty channels.
void sequencerRewind(Sequencer& s, const SongView& song);
// Builds the stream of the next event tick into s.stream (terminated) and finds the tick after it.
// Applies tempo entries with floor(sampleRate / 100). Returns false when nothing is pending after it.
bool sequencerBuildStep(Sequencer& s, const SongView& song, int32_t sampleRate);
