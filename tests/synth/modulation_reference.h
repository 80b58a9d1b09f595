// The modulation walked entry by entry in list order, with the clamp after each: the plain
// reading the engine's entries grouped by parameter are checked against.
#pragma once
#include <cmath>
#include <cstdint>

#include "synth/engine_state.h"
#include "synth/patch_bank.h"

// Value of a modulation source for a source voice and channel.
inline float modulationSource(const EngineState& state, int source, int voice, int channel) {
  const Voice& v = state.voices[voice];
  switch (source) {
    case 0: return v.velocity;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      return static_cast<float>(state.channelControls[channel][source]);
    case 8: return v.envelopes[0].output;
    case 9: return v.envelopes[1].output;
    case 10: return v.lfos[0].output;
    case 11: return v.lfos[1].output;
    default: return static_cast<float>(v.note - 48) * 2.0f;  // key, centred on note 48
  }
}

// Applies the patch's entries whose destination lies in [first, first + count) to
// params[destination - first], clamping after each entry.
inline void applyModulation(const EngineState& state, const uint8_t* patch, int first, int count,
                            float* params, int sourceVoice, int sourceChannel) {
  const int entries = patch[kPatchModCount];
  const uint8_t* e = patch + kPatchModEntries;
  for (int i = 0; i < entries; ++i, e += 3) {
    const int destination = e[2];
    if (destination < first || destination >= first + count) continue;
    const float s = modulationSource(state, e[0], sourceVoice, sourceChannel);
    const float f = (static_cast<float>(e[1]) - 64.0f) * 0.0078125f * 2.0f;
    float& x = params[destination - first];
    x = x + s * f;
    // The sign test also turns -0 into 0.
    if (std::signbit(x)) {
      x = 0.0f;
    } else if (x > 128.0f) {
      x = 128.0f;
    }
  }
}
