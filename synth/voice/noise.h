// The noise generator: a 32-bit linear congruential step, shared by the Noise waveform, the
// sample-and-hold LFO and the singing voice's noise source.
#pragma once
#include <cstdint>

inline constexpr uint32_t kNoiseMultiplier = 196314165u;
inline constexpr uint32_t kNoiseIncrement = 907633515u;

inline uint32_t noiseNext(uint32_t seed) { return seed * kNoiseMultiplier + kNoiseIncrement; }
