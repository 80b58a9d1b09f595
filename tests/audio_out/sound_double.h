// A looping buffer driven by the test: it moves the play cursor and scripts losses and failures.
#pragma once
#include <atomic>
#include <cstdint>
#include "audio_out/sound_buffer.h"

struct SoundDouble {
  alignas(16) uint8_t bytes[kSoundBufferBytes];
  std::atomic<uint32_t> cursor;
  // Results of the one-off operations.
  SoundResult createResult, entireLockResult, unlockResult, playResult;
  // The next so many calls answer with a loss or a failure.
  int lostCursorReads, failedCursorReads, lostLocks, failedLocks;
  // Where the cursor stands after a restore (to model playback going on meanwhile); all ones
  // leaves it.
  uint32_t cursorAfterRestore;
  // What happened, in order.
  char calls[64];
  int callCount;
  std::atomic<int> restores, unlocks, releases, rangeLocks;
  uint32_t lastLockOffset, lastLockBytes;
};

extern SoundDouble gSound;
void soundDoubleReset();
const SoundBufferOps* soundDoubleOps();
