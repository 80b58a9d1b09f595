// Voice: pushes the 59 voice parameters into the units and renders one block into the channel.
#include "synth/voice/voice.h"

#include <cmath>
#include <cstring>

#include "synth/engine_state.h"
#include "synth/voice/fast_math.h"

namespace {
enum Route { kSingle = 0, kParallel = 2 };
}  // namespace

void voiceSetup(Voice& v, const float* p) {
  v.transpose = p[1] - 64.0f;
  for (Oscillator& osc : v.oscillators) osc.pitch = v.transpose + static_cast<float>(v.note);
  v.route = roundToInt(p[26]);
  v.resetMode = roundToInt(p[58]);

  // Constant-power pan; a raw byte above 128 pans fully right.
  float t = p[0] * 0.0078125f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  v.panLeft = std::sqrt(1.0f - t);
  v.panRight = std::sqrt(t);

  // The sign test uses the rounded offset: a modulated d in (-0.5, 0) takes the first branch.
  const float d = p[27] - 64.0f;
  const float x = d * 0.015625f;
  if (roundToInt(d) >= 0) {
    v.balance1 = 1.0f - x;
    v.balance2 = 1.0f;
  } else {
    v.balance1 = 1.0f;
    v.balance2 = 1.0f + x;
  }

  oscillatorSetup(v.oscillators[0], p + 2);
  oscillatorSetup(v.oscillators[1], p + 8);
  oscillatorSetup(v.oscillators[2], p + 14);
  envelopeSetup(v.envelopes[0], p + 32);
  envelopeSetup(v.envelopes[1], p + 38);
  filterSetup(v.filters[0], p + 20);
  filterSetup(v.filters[1], p + 23);
  lfoSetup(v.lfos[0], p + 44);
  lfoSetup(v.lfos[1], p + 51);
  shaperSetup(v.shaper, p + 28);
}

void voiceRender(Voice& v, int n) {
  float* w = gEngine->voiceWork[0];
  float* w2 = gEngine->voiceWork[1];
  std::memset(w, 0, static_cast<size_t>(n) * sizeof(float));

  // Order matters: each oscillator adds to, multiplies into or replaces what the earlier left.
  for (Oscillator& osc : v.oscillators) oscillatorRender(osc, w, n);

  if (v.route == kParallel) {
    filterRender(v.filters[1], w, w2, n);
    filterRender(v.filters[0], w, w, n);
    const float b1 = v.balance1, b2 = v.balance2;
    for (int i = 0; i < n; ++i) w[i] = w[i] * b1 + w2[i] * b2;
  } else {
    filterRender(v.filters[0], w, w, n);
    if (v.route != kSingle) filterRender(v.filters[1], w, w, n);
  }

  shaperRenderMono(v.shaper, w, n);
  dcBlockMono(v.dcBlocker, w, n);

  // Gain ramp and constant-power pan; the offset keeps the channel's recursive stages
  // away from subnormals and is removed by the channel's DC blocker.
  float* out = gEngine->channelBuffer;
  const float panLeft = v.panLeft, panRight = v.panRight, step = v.gainStep;
  float g = v.gain;
  for (int i = 0; i < n; ++i) {
    const float s = w[i] * g;
    g = g + step;
    out[2 * i] += s * panLeft + denormalOffset;
    out[2 * i + 1] += s * panRight + denormalOffset;
  }
  v.gain = g;
}
