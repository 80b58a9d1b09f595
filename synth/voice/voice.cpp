// Voice: pushes the 59 voice parameters into the units and renders one block into the channel.
#include "synth/voice/voice.h"

#include <cmath>
#include <cstring>

#include "synth/modulation_plan.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

// The set-up of the voice itself: routing, reset mode, pan and filter balance.
void voiceOwnSetup(Voice& v, const float* p) {
  v.route = roundToInt(p[kPatchRouting]);
  v.resetMode = roundToInt(p[kPatchResetMode]);

  // Constant-power pan; a raw byte above 128 pans fully right.
  float t = p[kPatchPan] * 0.0078125f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  v.panLeft = std::sqrt(1.0f - t);
  v.panRight = std::sqrt(t);

  // The sign test uses the rounded offset: a modulated d in (-0.5, 0) takes the first branch.
  const float d = p[kPatchBalance] - 64.0f;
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
constexpr uint64_t kOwnParams = span(kPatchPan, 1) | span(kPatchRouting, 2) | span(kPatchResetMode, 1);
constexpr int kOsc = kPatchOscillators, kOscBytes = kPatchOscillatorBytes;
constexpr int kFilter = kPatchFilters, kFilterBytes = kPatchFilterBytes;
constexpr int kEnv = kPatchEnvelopes, kEnvBytes = kPatchEnvelopeBytes;
constexpr int kLfo = kPatchLfos, kLfoBytes = kPatchLfoBytes;

}  // namespace

void voiceSetup(Voice& v, const float* p, const RateConstants& rate) {
  v.transpose = p[kPatchTranspose] - 64.0f;
  for (Oscillator& osc : v.oscillators) osc.pitch = v.transpose + static_cast<float>(v.note);
  voiceOwnSetup(v, p);
  for (int k = 0; k < 3; ++k) oscillatorSetup(v.oscillators[k], p + kOsc + kOscBytes * k, rate);
  for (int k = 0; k < 2; ++k) envelopeSetup(v.envelopes[k], p + kEnv + kEnvBytes * k);
  for (int k = 0; k < 2; ++k) filterSetup(v.filters[k], p + kFilter + kFilterBytes * k, rate);
  for (int k = 0; k < 2; ++k) lfoSetup(v.lfos[k], p + kLfo + kLfoBytes * k);
  shaperSetup(v.shaper, p + kPatchShaper, rate);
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
  const bool retranspose = (changed & span(kPatchTranspose, 1)) != 0;
  if (retranspose) {
    v.transpose = p[kPatchTranspose] - 64.0f;
    for (Oscillator& osc : v.oscillators) osc.pitch = v.transpose + static_cast<float>(v.note);
  }
  if (changed & kOwnParams) voiceOwnSetup(v, p);
  for (int k = 0; k < 3; ++k) {
    if (changed & span(kOsc + kOscBytes * k, kOscBytes)) {
      oscillatorSetup(v.oscillators[k], p + kOsc + kOscBytes * k, rate);
    } else if (retranspose) {
      oscillatorRetunePitch(v.oscillators[k], rate);
    }
  }
  for (int k = 0; k < 2; ++k)
    if (changed & span(kEnv + kEnvBytes * k, kEnvBytes)) envelopeSetup(v.envelopes[k], p + kEnv + kEnvBytes * k);
  for (int k = 0; k < 2; ++k)
    if (changed & span(kFilter + kFilterBytes * k, kFilterBytes))
      filterSetup(v.filters[k], p + kFilter + kFilterBytes * k, rate);
  for (int k = 0; k < 2; ++k)
    if (changed & span(kLfo + kLfoBytes * k, kLfoBytes)) lfoSetup(v.lfos[k], p + kLfo + kLfoBytes * k);
  if (changed & span(kPatchShaper, kPatchShaperBytes)) shaperSetup(v.shaper, p + kPatchShaper, rate);
}

int voiceSetupExponents(const Voice& v, const float* p, uint64_t changed, float* exponents) {
  // As oscillatorSetup, oscillatorRetune and filterSetup compute them.
  int count = 0;
  const bool retranspose = (changed & span(kPatchTranspose, 1)) != 0;
  for (int k = 0; k < 3; ++k) {
    const Oscillator& o = v.oscillators[k];
    const float* q = p + kOsc + kOscBytes * k;
    const bool own = (changed & span(kOsc + kOscBytes * k, kOscBytes)) != 0;
    if (!own && !retranspose) continue;
    const float pitch = retranspose ? (p[kPatchTranspose] - 64.0f) + static_cast<float>(v.note) : o.pitch;
    const float detune = own ? (q[2] - 64.0f) + (q[3] - 64.0f) * 0.0078125f : o.detune;
    if (own) exponents[count++] = ((detune + 64.0f) * 0.0078125f - 1.0f) * 10.0f;
    exponents[count++] = (pitch + detune - 60.0f) * 0.0833333358168602f;
  }
  for (int k = 0; k < 2; ++k) {
    if ((changed & span(kFilter + kFilterBytes * k, kFilterBytes)) == 0) continue;
    const float cutoff = p[kFilter + kFilterBytes * k + 1];
    exponents[count++] = ((cutoff < 128.0f ? cutoff : 128.0f) * 0.0078125f - 1.0f) * 10.0f;
  }
  return count;
}

void voiceReset(Voice& v, uint32_t seed0, uint32_t seed1) {
  for (int i = 0; i < 3; ++i) oscillatorReset(v.oscillators[i], i);
  envelopeInit(v.envelopes[0]);
  envelopeInit(v.envelopes[1]);
  filterClear(v.filters[0]);
  filterClear(v.filters[1]);
  lfoInit(v.lfos[0], seed0);
  lfoInit(v.lfos[1], seed1);
  shaperReset(v.shaper);
  dcBlockerClear(v.dcBlocker);
}

bool voiceReadsAux(const Voice& v) {
  for (const Oscillator& osc : v.oscillators)
    if ((osc.waveform & 7) >= kWaveAuxIn1) return true;
  return false;
}
