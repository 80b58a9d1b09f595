// Filter: two-pass state-variable filter with five outputs, or a four-pole ladder low-pass.
#include "synth/voice/filter.h"

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

// Cutoff and resonance above 128 come only from raw bytes; beyond it both filters run away.
inline float clampParam(float v) { return v < 128.0f ? v : 128.0f; }

}  // namespace

void filterSetup(Filter& f, const float* p, const RateConstants& rate) {
  f.type = roundToInt(p[0]);
  const float cutoff = clampParam(p[1]);
  const float resonance = clampParam(p[2]);
  // Above 1 (sample rates below 44100 Hz with high cutoffs) neither form stays stable.
  float fc = exp2Range10(cutoff * 0.0078125f) * rate.rateRatio;
  fc = fc < 1.0f ? fc : 1.0f;
  if (f.type < 6) {
    f.damping = 1.0f - resonance * 0.0078125f;
    f.cutoff = fc;
  } else {
    const float w = fc * 0.25f;
    const float t = 1.0f - w;
    const float gain = w + 0.8f * w * t;
    f.poleGain = gain;
    f.poleFeedback = 1.0f - 2.0f * gain;
    f.resonance = 4.0f * (resonance * 0.0078125f) * (1.0f + 0.5f * t * (1.0f - t + 5.6f * (t * t)));
  }
}

void filterClear(Filter& f) {
  f.low = 0.0f;
  f.band = 0.0f;
  for (float& s : f.stages) s = 0.0f;
  f.stride = 1;
}
