// Voice: pushes the 59 voice parameters into the units and renders one block into the channel.
#include "synth/voice/voice.h"

#include <cmath>
#include <cstring>

#include "synth/modulation_plan.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/voice_render.h"

namespace {

// The set-up of the voice itself: routing, reset mode, pan and filter balance.
void voiceOwnSetup(Voice& v, const float* p) {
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
}

constexpr auto span = parameterSpan;
constexpr uint64_t kOwnParams = span(0, 1) | span(26, 2) | span(58, 1);

}  // namespace

void voiceSetup(Voice& v, const float* p, const RateConstants& rate) {
  v.transpose = p[1] - 64.0f;
  for (Oscillator& osc : v.oscillators) osc.pitch = v.transpose + static_cast<float>(v.note);
  voiceOwnSetup(v, p);
  oscillatorSetup(v.oscillators[0], p + 2, rate);
  oscillatorSetup(v.oscillators[1], p + 8, rate);
  oscillatorSetup(v.oscillators[2], p + 14, rate);
  envelopeSetup(v.envelopes[0], p + 32);
  envelopeSetup(v.envelopes[1], p + 38);
  filterSetup(v.filters[0], p + 20, rate);
  filterSetup(v.filters[1], p + 23, rate);
  lfoSetup(v.lfos[0], p + 44);
  lfoSetup(v.lfos[1], p + 51);
  shaperSetup(v.shaper, p + 28, rate);
}

void voiceSetupChanged(Voice& v, const float* previous, const float* p, const RateConstants& rate) {
  uint64_t changed = 0;
  for (int i = 0; i < kVoiceParams; ++i)
    if (std::memcmp(previous + i, p + i, sizeof(float)) != 0) changed |= uint64_t{1} << i;
  voiceSetupParams(v, p, changed, rate);
}

void voiceSetupParams(Voice& v, const float* p, uint64_t changed, const RateConstants& rate) {
  // Each unit's set-up is a function of its own parameters (the oscillators' also of the
  // transpose and the note), so a unit whose inputs kept their bits keeps its set-up; a new
  // transpose moves only the oscillators' phase increments.
  const bool retranspose = (changed & span(1, 1)) != 0;
  if (retranspose) {
    v.transpose = p[1] - 64.0f;
    for (Oscillator& osc : v.oscillators) osc.pitch = v.transpose + static_cast<float>(v.note);
  }
  if (changed & kOwnParams) voiceOwnSetup(v, p);
  for (int k = 0; k < 3; ++k) {
    if (changed & span(2 + 6 * k, 6)) {
      oscillatorSetup(v.oscillators[k], p + 2 + 6 * k, rate);
    } else if (retranspose) {
      oscillatorRetunePitch(v.oscillators[k], rate);
    }
  }
  for (int k = 0; k < 2; ++k)
    if (changed & span(32 + 6 * k, 6)) envelopeSetup(v.envelopes[k], p + 32 + 6 * k);
  for (int k = 0; k < 2; ++k)
    if (changed & span(20 + 3 * k, 3)) filterSetup(v.filters[k], p + 20 + 3 * k, rate);
  for (int k = 0; k < 2; ++k)
    if (changed & span(44 + 7 * k, 7)) lfoSetup(v.lfos[k], p + 44 + 7 * k);
  if (changed & span(28, 4)) shaperSetup(v.shaper, p + 28, rate);
}

// The render is written over lanes in voice_render.h; these run it at the build's native
// width, or at one lane in a build whose block render has that width only (the size build).
#if defined(BW_WIDTH_1) && !defined(BW_WIDTH_4) && !defined(BW_WIDTH_8)
constexpr int kWrapperWidth = 1;
#else
constexpr int kWrapperWidth = BW_LANES_ISA::kNativeWidth;
#endif

void voiceRenderMany(Voice* const* voices, float* const* work, int count, int n, const RateConstants& rate,
                     const float* const* aux) {
  BW_LANES_ISA::voiceRenderMany<kWrapperWidth>(voices, work, count, n, rate, aux);
}

void voiceMixOut(Voice& v, const float* w, float* frames, int n) {
  BW_LANES_ISA::voiceMixOut<kWrapperWidth>(v, w, frames, n);
}

bool voiceReadsAux(const Voice& v) {
  for (const Oscillator& osc : v.oscillators)
    if ((osc.waveform & 7) >= 6) return true;
  return false;
}

void voiceRender(Voice& v, float* work, float* frames, int n, const RateConstants& rate, const float* const* aux) {
  Voice* voices[1] = {&v};
  float* buffers[1] = {work};
  voiceRenderMany(voices, buffers, 1, n, rate, aux);
  voiceMixOut(v, work, frames, n);
}
