// One engine for the effects fixtures, its state cleared and its effects set up at 44100 Hz
// before each test.
#pragma once
#include <cstring>

#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "tests/synth/rate_support.h"

// The engine the tests of one binary share (far too large for the stack).
inline EngineState& effectsEngine() {
  static EngineState* s = new EngineState();
  return *s;
}

inline EngineState& resetEffectsEngine() {
  rateConstantsCompute(testRate, 44100);
  EngineState& e = effectsEngine();
  std::memset(&e, 0, sizeof e);
  rateConstantsCompute(e.rate, 44100);
  engineEffectsInit(e);
  return e;
}
