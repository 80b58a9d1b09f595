// Values derived once from the sample rate by engineInit, kept in each engine's state.
#pragma once
#include <cstdint>

struct RateConstants {
  float pitchIncrementBase;  // 261.6255798339844 * 2^31 / r
  float rateRatio;           // 44100 / r
  float shelfSin;            // sin(2*pi*150 / r)
  float shelfCos;            // cos(2*pi*150 / r)
  float dcCoefficient;       // 1 - 126 / r
  int32_t blockLength;       // round(r * 128 / 44100 + 0.5), ties to even
  float blockLengthInverse;  // 1 / blockLength
};

// Computes the constants of a sample rate (part of engineInit; tests may call it alone).
void rateConstantsCompute(RateConstants& rate, int32_t sampleRate);

// Frames per block are bounded by the block buffers.
inline constexpr int kMaxBlock = 280;
