// The scripted looping buffer of the AudioOut tests.
#include "sound_double.h"

// Stands in for a real looping sound buffer: the functions behind kOps answer from the script in
// gSound and record there what was called. A test calls soundDoubleReset, sets results, counters
// or the cursor, then hands soundDoubleOps to the code it drives. One-off operations leave a
// letter in an ordered log, while range locks and restores are only counted.
SoundDouble gSound;

namespace {

void note(char c) {
  // The last element stays 0, so the log always reads as a terminated string; letters past the
  // 63rd are dropped.
  if (gSound.callCount < int(sizeof gSound.calls) - 1) gSound.calls[gSound.callCount++] = c;
}

SoundResult create(void*) {
  note('C');
  return gSound.createResult;
}

SoundResult getPlayCursor(uint32_t* c) {
  // Losses are used up before failures: with one of each set, the calls answer SoundLost,
  // SoundFailed, then SoundOk.
  if (gSound.lostCursorReads > 0) {
    --gSound.lostCursorReads;
    return SoundLost;
  }
  if (gSound.failedCursorReads > 0) {
    --gSound.failedCursorReads;
    *c = 0xDEAD;  // must not be taken
    return SoundFailed;
  }
  *c = gSound.cursor.load();
  return SoundOk;
}

SoundResult lock(uint32_t offset, uint32_t bytes, int32_t entire, SoundRegions* r) {
  if (entire) {
    note('E');
    if (gSound.entireLockResult == SoundOk) *r = SoundRegions{gSound.bytes, kSoundBufferBytes, nullptr, 0};
    return gSound.entireLockResult;
  }
  // Counted and recorded before the scripted outcome, so refused locks show up too.
  ++gSound.rangeLocks;
  gSound.lastLockOffset = offset;
  gSound.lastLockBytes = bytes;
  if (gSound.lostLocks > 0) {
    --gSound.lostLocks;
    return SoundLost;
  }
  if (gSound.failedLocks > 0) {
    --gSound.failedLocks;
    *r = SoundRegions{gSound.bytes, 4, nullptr, 0};  // garbage a failing lock may leave
    return SoundFailed;
  }
  *r = bufferRegions(gSound.bytes, offset, bytes);
  return SoundOk;
}

SoundResult unlock(const SoundRegions*) {
  ++gSound.unlocks;
  // Logged only straight after an entire lock; unlocks of ranges just raise the counter.
  if (gSound.callCount && gSound.calls[gSound.callCount - 1] == 'E') note('U');
  return gSound.unlockResult;
}

SoundResult play() {
  note('P');
  return gSound.playResult;
}

SoundResult restore() {
  ++gSound.restores;
  if (gSound.cursorAfterRestore != 0xFFFFFFFFu) gSound.cursor.store(gSound.cursorAfterRestore);
  return SoundOk;
}

void release() {
  note('R');
  ++gSound.releases;
}

const SoundBufferOps kOps{create, getPlayCursor, lock, unlock, play, restore, release, nullptr};

}  // namespace

void soundDoubleReset() {
  for (uint8_t& b : gSound.bytes) b = 0xAA;
  gSound.cursor = 0;
  gSound.createResult = gSound.entireLockResult = gSound.unlockResult = gSound.playResult = SoundOk;
  gSound.lostCursorReads = gSound.failedCursorReads = gSound.lostLocks = gSound.failedLocks = 0;
  gSound.cursorAfterRestore = 0xFFFFFFFFu;
  for (char& c : gSound.calls) c = 0;
  gSound.callCount = 0;
  gSound.restores = gSound.unlocks = gSound.releases = gSound.rangeLocks = 0;
  gSound.lastLockOffset = gSound.lastLockBytes = 0;
}

const SoundBufferOps* soundDoubleOps() { return &kOps; }
