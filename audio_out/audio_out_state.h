// AudioOut's record and the pieces of its feeder, open to tests and tools.
#pragma once
#include <atomic>
#include <cstdint>
#include "audio_out/audio_out.h"
#include "audio_out/sound_buffer.h"

inline constexpr uint32_t kAudioMaxFrames = kSoundBufferBytes / 4;
inline constexpr uint32_t kAudioWakeMs = 21;
inline constexpr int32_t kAudioSilenceBytes = int32_t(kSoundBufferBytes);

// Stream format, laid out as the device's wave format record.
struct AudioFormat {
  uint16_t formatTag;  // 1: integer PCM
  uint16_t channels;
  uint32_t samplesPerSecond;
  uint32_t bytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
};
inline constexpr AudioFormat kAudioStreamFormat{1, 2, 44100, 176400, 4, 16, 0};

struct AudioOut {
  const SoundBufferOps* sound;  // the looping buffer (with its primary buffer and device)
  AudioCallback callback;
  uint32_t context;
  std::atomic<float> outputScale;
  std::atomic<int32_t> stopRequest;
  void* thread;
  SoundRegions regions;
  uint32_t playCursor;
  uint32_t writePosition;
  uint32_t threadId;
  void* wakeEvent;
  int32_t lockReady;  // the AudioOut lock has been initialised
  uint32_t queryCursor;
  int32_t writtenTotal;
  int32_t lastPosition;
  AudioFormat format;
  float frames[kAudioMaxFrames * 2];
};

extern AudioOut gAudioOut;

// audioOpen over a given back end; without startThread no feeder runs and the caller
// drives audioRefill itself.
bool audioOpenWith(const SoundBufferOps* sound, AudioCallback callback, uint32_t context,
                   void* window, bool startThread);
// One pass of the feeder after its wait: cursor, render, convert, write.
void audioRefill();
// Float samples to 16-bit units: round(s * scale) to nearest even, limited to +-32600.
void audioConvert(const float* in, int16_t* out, uint32_t samples, float scale);
