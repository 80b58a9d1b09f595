// Filter: two-pass state-variable filter with five outputs, or a four-pole ladder low-pass.
#include "synth/voice/filter.h"

#include <cstring>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

// Cutoff and resonance above 128 come only from raw bytes; beyond it both filters run away.
inline float clampParam(float v) { return v < 128.0f ? v : 128.0f; }

enum SvfOut { kLow = 1, kBand = 2, kHigh = 3, kNotch = 4, kPeak = 5 };

template <int Out>
void renderStateVariable(Filter& f, const float* in, float* out, int n) {
  const float e = denormalOffset;
  const float c = f.cutoff;
  const float d = f.damping;
  const int stride = f.stride;
  float low = f.low;
  float band = f.band;
  for (int k = 0; k < n; ++k) {
    const float x = in[k * stride] + e;
    // Two passes on the same input keep the filter usable up to a coefficient of 1.
    low = low + c * band - e;
    float high = x - d * band - low;
    band = band + c * high;
    low = low + c * band;
    high = x - d * band - low;
    band = band + c * high;
    float y;
    if constexpr (Out == kLow) {
      y = low;
    } else if constexpr (Out == kBand) {
      y = band;
    } else if constexpr (Out == kHigh) {
      y = high;
    } else if constexpr (Out == kNotch) {
      y = high + low;
    } else {
      y = high + band + low;
    }
    out[k * stride] = y;
  }
  f.low = low;
  f.band = band;
}

constexpr float kClipLimit = 2.449489742783178f;  // sqrt(6)

template <bool HighPass>
void renderFourPole(Filter& f, const float* in, float* out, int n) {
  const float e = denormalOffset;
  const float gain = f.poleGain;
  const float feedback = f.poleFeedback;
  const float res = f.resonance;
  const int stride = f.stride;
  float s0 = f.stages[0], s1 = f.stages[1], s2 = f.stages[2], s3 = f.stages[3], s4 = f.stages[4];
  for (int k = 0; k < n; ++k) {
    const float x = in[k * stride];
    for (int pass = 0; pass < 2; ++pass) {
      const float u0 = x + e - res * s4;
      const float u1 = (u0 + s0) * gain + feedback * s1;
      const float u2 = (u1 + s1) * gain + feedback * s2;
      const float u3 = (u2 + s2) * gain + feedback * s3;
      float u4 = (u3 + s3) * gain + feedback * s4;
      s1 = u1;
      s2 = u2;
      s3 = u3;
      // Cubic soft clip of the last stage bounds the resonance. It is a clip only up to
      // sqrt(6), where it returns to zero; beyond, it would invert and amplify its input and
      // the loop would run away to infinity (loud input or high resonance), so its input is
      // held there.
      u4 = u4 < -kClipLimit ? -kClipLimit : (u4 > kClipLimit ? kClipLimit : u4);
      s4 = u4 - u4 * u4 * u4 * 0.1666666716337204f - e;
      s0 = x;
    }
    out[k * stride] = HighPass ? x - s4 : s4;
  }
  f.stages[0] = s0;
  f.stages[1] = s1;
  f.stages[2] = s2;
  f.stages[3] = s3;
  f.stages[4] = s4;
}

}  // namespace

void filterSetup(Filter& f, const float* p) {
  f.type = roundToInt(p[0]);
  const float cutoff = clampParam(p[1]);
  const float resonance = clampParam(p[2]);
  // Above 1 (sample rates below 44100 Hz with high cutoffs) neither form stays stable.
  float fc = exp2Range10(cutoff * 0.0078125f) * gRate.rateRatio;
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

void filterRender(Filter& f, const float* in, float* out, int n) {
  switch (f.type & 7) {
    case 0:
      if (in != out) std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
      break;
    case 1:
      renderStateVariable<kLow>(f, in, out, n);
      break;
    case 2:
      renderStateVariable<kBand>(f, in, out, n);
      break;
    case 3:
      renderStateVariable<kHigh>(f, in, out, n);
      break;
    case 4:
      renderStateVariable<kNotch>(f, in, out, n);
      break;
    case 5:
      renderStateVariable<kPeak>(f, in, out, n);
      break;
    case 6:
      renderFourPole<false>(f, in, out, n);
      break;
    case 7:
      renderFourPole<true>(f, in, out, n);
      break;
  }
}

void filterClear(Filter& f) {
  f.low = 0.0f;
  f.band = 0.0f;
  for (float& s : f.stages) s = 0.0f;
  f.stride = 1;
}
