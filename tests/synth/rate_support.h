// Rate constants at 44100 Hz for tests that drive the engine's units without an engine.
#pragma once
#include "synth/rate_constants.h"

inline RateConstants makeTestRate(int32_t sampleRate) {
  RateConstants r{};
  rateConstantsCompute(r, sampleRate);
  return r;
}

// Tests may recompute it for another rate.
inline RateConstants testRate = makeTestRate(44100);
