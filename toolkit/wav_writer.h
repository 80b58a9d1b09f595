// WAV writer: stereo float frames as 16-bit PCM (the sound device's conversion) or 32-bit float.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The device conversion: s × 32768 rounded to nearest (ties to even), limited to ±32600.
int16_t pcmFromFloat(float s);

// FNV-1a 64 over bytes, continued from `hash` (start with kFnvOffset).
inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash);

struct WavWriter {
  FILE* file;
  int32_t rate;
  bool floatSamples;
  uint64_t frames;  // written so far
  bool failed;
};

// Opens the file and writes a header for 2 channels at `rate`; false if it cannot be opened.
bool wavOpen(WavWriter& w, const std::string& path, int32_t rate, bool floatSamples);
// Appends interleaved stereo frames.
void wavWrite(WavWriter& w, const float* frames, uint32_t count);
// Fills in the sizes and closes; false if any write failed.
bool wavClose(WavWriter& w);
