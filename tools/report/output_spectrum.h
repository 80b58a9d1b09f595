// Spectrogram of the master output: Hann-windowed FFTs (FFTW) of the mono mix, reduced to
// rows on a logarithmic frequency axis and averaged into the analysis' time columns.
#pragma once
#include <cstdint>
#include <vector>

struct Spectrogram {
  int32_t rate = 44100;
  int rows = 0;
  uint32_t columnFrames = 1024;
  int window = 4096;
  int hop = 1024;
  float lowHz = 30.0f;
  float highHz = 20000.0f;
  std::vector<double> power;      // columns × rows, summed power (1 = a full-scale sine's peak bin)
  std::vector<uint32_t> counts;   // transforms summed into each column
  // Working state.
  std::vector<float> pending;     // mono samples not yet consumed by a full window
  uint64_t pendingStart = 0;      // frame index of pending[0]
  std::vector<float> hann;
  std::vector<int> rowLow, rowHigh;  // bins averaged into each row, or rowLow > rowHigh: interpolate
  std::vector<float> rowBin;         // fractional bin at the row's centre
  float* in = nullptr;
  void* out = nullptr;
  void* plan = nullptr;
};

void spectrogramInit(Spectrogram& s, int32_t rate, int rows, uint32_t columnFrames);
// Adds interleaved stereo frames (a SampleSink).
void spectrogramAdd(void* spectrogram, const float* frames, uint32_t count);
void spectrogramFree(Spectrogram& s);
// Frequency of the lower edge of row r (r = rows gives the top edge).
float spectrogramRowHz(const Spectrogram& s, float r);
