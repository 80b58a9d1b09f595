// AudioOut: the feeder that keeps the looping 16-bit buffer filled behind its play cursor.
#include "audio_out/audio_out.h"

#include "audio_out/audio_out_state.h"
#include "audio_out/audio_sync.h"
#include "synth/platform.h"

constinit AudioOut gAudioOut{};

namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kClampLimit = 32600.0f;

uint32_t feederMain(void*) {
  AudioOut& a = gAudioOut;
  while (a.stopRequest.load(std::memory_order_acquire) == 0) {
    audioEventWait(a.wakeEvent, kAudioWakeMs);
    audioRefill();
  }
  return 0;
}

void clearRecord(AudioOut& a) {
  a.sound = nullptr;
  a.callback = nullptr;
  a.context = 0;
  a.outputScale.store(0.0f, std::memory_order_relaxed);
  a.stopRequest.store(0, std::memory_order_relaxed);
  a.thread = nullptr;
  a.regions = SoundRegions{};
  a.playCursor = 0;
  a.writePosition = 0;
  a.threadId = 0;
  a.wakeEvent = nullptr;
  a.lockReady = 0;
  a.queryCursor = 0;
  a.writtenTotal = 0;
  a.lastPosition = 0;
  a.format = AudioFormat{};
  for (float& f : a.frames) f = 0.0f;
}

void fillZero(void* p, uint32_t bytes) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (uint32_t i = 0; i < bytes; ++i) b[i] = 0;
}

// Reads the play cursor, restoring a lost buffer until it answers; a failed read keeps the
// previous value.
void readPlayCursor(AudioOut& a, uint32_t& cursor) {
  for (;;) {
    uint32_t c = 0;
    SoundResult r = a.sound->getPlayCursor(&c);
    if (r == SoundLost) {
      a.sound->restore();
      continue;
    }
    if (r == SoundOk) cursor = c;
    return;
  }
}

}  // namespace

void audioConvert(const float* in, int16_t* out, uint32_t samples, float scale) {
  for (uint32_t i = 0; i < samples; ++i) {
    float v = in[i] * scale;
    // Limited before the rounding, which gives the same result for every value below 2^31
    // and keeps huge values and NaN from wrapping to the wrong end.
    if (!(v <= kClampLimit)) v = kClampLimit;
    if (v < -kClampLimit) v = -kClampLimit;
    // Nearest-even, the rounding mode of every thread we run on.
    out[i] = int16_t(BW_LANES_ISA::roundNearest(v));
  }
}

void audioRefill() {
  AudioOut& a = gAudioOut;
  a.regions = SoundRegions{};
  audioMutexEnter();
  for (;;) {
    readPlayCursor(a, a.playCursor);
    uint32_t aligned = a.playCursor & (kSoundBufferBytes - 32);
    int32_t d = int32_t(aligned) - int32_t(a.writePosition);
    if (d == 0) break;
    if (d < 0) d += int32_t(kSoundBufferBytes);
    a.writtenTotal += d;
    SoundRegions r{};
    SoundResult lr = a.sound->lock(a.writePosition, uint32_t(d), 0, &r);
    a.writePosition = aligned;
    if (lr == SoundLost) {
      a.sound->restore();
      continue;
    }
    if (lr != SoundOk) r = SoundRegions{};
    a.regions = r;

    uint32_t frameCount = uint32_t(d) / 4;
    a.callback(a.context, a.frames, frameCount);

    float scale = a.outputScale.load(std::memory_order_relaxed);
    uint32_t available = frameCount * 2;
    uint32_t n1 = a.regions.address1 ? a.regions.length1 / 2 : 0;
    if (n1 > available) n1 = available;
    uint32_t n2 = a.regions.address2 ? a.regions.length2 / 2 : 0;
    if (n2 > available - n1) n2 = available - n1;
    if (n1) audioConvert(a.frames, static_cast<int16_t*>(a.regions.address1), n1, scale);
    if (n2) audioConvert(a.frames + n1, static_cast<int16_t*>(a.regions.address2), n2, scale);
    if (a.regions.address1 || a.regions.address2) a.sound->unlock(&a.regions);
    break;
  }
  audioMutexLeave();
}

bool audioOpenWith(const SoundBufferOps* sound, AudioCallback callback, uint32_t context,
                   void* window, bool startThread) {
  AudioOut& a = gAudioOut;
  // A second open first ends the feeder of the first, which would otherwise run on.
  if (a.sound || a.thread) audioClose();
  clearRecord(a);
  a.callback = callback;
  a.context = context;
  a.sound = sound;

  bool ok = sound && callback && sound->create(window) == SoundOk;
  if (ok) {
    a.format = kAudioStreamFormat;
    SoundRegions all{};
    ok = sound->lock(0, 0, 1, &all) == SoundOk;
    if (ok) {
      if (all.address1) fillZero(all.address1, all.length1);
      if (all.address2) fillZero(all.address2, all.length2);
      ok = sound->unlock(&all) == SoundOk;
    }
  }
  if (ok) {
    a.writtenTotal = -kAudioSilenceBytes;
    a.lastPosition = -kAudioSilenceBytes;
    a.wakeEvent = audioEventCreate();
    audioMutexInit();
    a.lockReady = 1;
    ok = a.wakeEvent && sound->playLooping() == SoundOk;
  }
  if (ok) {
    a.outputScale.store(kFullScale, std::memory_order_relaxed);
    if (startThread) {
      a.thread = audioThreadStart(feederMain, nullptr, &a.threadId);
      ok = a.thread != nullptr;
    }
  }
  if (!ok) {
    audioClose();
    return false;
  }
  return true;
}

bool audioOpen(AudioCallback callback, uint32_t context, void* window) {
  return audioOpenWith(platformSoundBuffer(), callback, context, window, true);
}

void audioClose() {
  AudioOut& a = gAudioOut;
  a.stopRequest.store(1, std::memory_order_release);
  bool ended = true;
  if (a.thread) {
    ended = audioThreadJoin(a.thread, 1000);
    a.thread = nullptr;
  }
  // A feeder that did not end in time may still wait on the event or hold the lock: both
  // are then left in place rather than pulled from under it.
  if (!ended) {
    a.wakeEvent = nullptr;
    a.lockReady = 0;
  }
  if (a.wakeEvent) {
    audioEventClose(a.wakeEvent);
    a.wakeEvent = nullptr;
  }
  if (a.lockReady) {
    a.lockReady = 0;
    audioMutexDelete();
  }
  if (a.sound) {
    a.sound->release();
    a.sound = nullptr;
  }
}

int32_t audioPlayPosition() {
  AudioOut& a = gAudioOut;
  if (!a.lockReady || !a.sound) return a.lastPosition;
  audioMutexEnter();
  uint32_t c = 0;
  if (a.sound->getPlayCursor(&c) == SoundOk) a.queryCursor = c;
  int32_t d = int32_t(a.queryCursor) - int32_t(a.writePosition);
  if (d < 0) d += int32_t(kSoundBufferBytes);
  // Farther than a quarter buffer from the write position, the cursor has jumped (or the
  // feeder stalled): the last trusted position stands.
  if (d < int32_t(kSoundBufferBytes / 4)) a.lastPosition = a.writtenTotal + d;
  int32_t result = a.lastPosition;
  audioMutexLeave();
  return result;
}

uint32_t audioLatencyFrames() {
  const SoundBufferOps* sound = gAudioOut.sound;
  return sound && sound->latencyFrames ? sound->latencyFrames() : 0;
}

void audioSetVolume(float volume) {
  gAudioOut.outputScale.store(volume * kFullScale, std::memory_order_relaxed);
}

void audioWake() {
  if (gAudioOut.wakeEvent) audioEventSignal(gAudioOut.wakeEvent);
}

void audioLock() {
  if (gAudioOut.lockReady) audioMutexEnter();
}

void audioUnlock() {
  if (gAudioOut.lockReady) audioMutexLeave();
}
