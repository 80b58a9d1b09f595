// Voice: pushes the 59 voice parameters into the units and renders one block into the channel.
#include "synth/voice/voice.h"

#include <cmath>
#include <cstring>

#include "synth/engine_state.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/simd_lanes.h"
#include "synth/rate_constants.h"

namespace {
enum Route { kSingle = 0, kParallel = 2 };
// Shaper modes above this one are filters.
constexpr int kShaperDecimate = 4;
}  // namespace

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

// The same bits in n parameters: the set-up they feed would give the same result again.
inline bool sameParams(const float* a, const float* b, int n) {
  return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(float)) == 0;
}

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
  // Each unit's set-up is a function of its own parameters (the oscillators' also of the
  // transpose and the note), so a unit whose inputs kept their bits keeps its set-up.
  const bool retranspose = !sameParams(previous + 1, p + 1, 1);
  if (retranspose) {
    v.transpose = p[1] - 64.0f;
    for (Oscillator& osc : v.oscillators) osc.pitch = v.transpose + static_cast<float>(v.note);
  }
  voiceOwnSetup(v, p);
  for (int k = 0; k < 3; ++k)
    if (retranspose || !sameParams(previous + 2 + 6 * k, p + 2 + 6 * k, 6)) oscillatorSetup(v.oscillators[k], p + 2 + 6 * k, rate);
  for (int k = 0; k < 2; ++k)
    if (!sameParams(previous + 32 + 6 * k, p + 32 + 6 * k, 6)) envelopeSetup(v.envelopes[k], p + 32 + 6 * k);
  for (int k = 0; k < 2; ++k)
    if (!sameParams(previous + 20 + 3 * k, p + 20 + 3 * k, 3)) filterSetup(v.filters[k], p + 20 + 3 * k, rate);
  for (int k = 0; k < 2; ++k)
    if (!sameParams(previous + 44 + 7 * k, p + 44 + 7 * k, 7)) lfoSetup(v.lfos[k], p + 44 + 7 * k);
  if (!sameParams(previous + 28, p + 28, 4)) shaperSetup(v.shaper, p + 28, rate);
}

void voiceRenderMany(Voice* const* voices, float* const* work, int count, int n, const RateConstants& rate,
                     const float* const* aux) {
  constexpr int kGroup = 32;
  for (; count > kGroup; count -= kGroup, voices += kGroup, work += kGroup)
    voiceRenderMany(voices, work, kGroup, n, rate, aux);

  // Filter 2's copy of the signal in Parallel routing, mixed in afterwards.
  float parallel[kGroup][kMaxBlock];
  Filter* f[kGroup * 2] = {};
  const float* in[kGroup * 2] = {};
  float* out[kGroup * 2] = {};
  int jobs = 0;
  auto job = [&](Filter& filter, const float* from, float* to) {
    f[jobs] = &filter;
    in[jobs] = from;
    out[jobs++] = to;
  };

  // Order matters: each oscillator adds to, multiplies into or replaces what the earlier left.
  // The first oscillators of all the voices run, then the second ones, then the third ones.
  for (int k = 0; k < count; ++k) std::memset(work[k], 0, static_cast<size_t>(n) * sizeof(float));
  for (int o = 0; o < 3; ++o) {
    Oscillator* osc[kGroup];
    for (int k = 0; k < count; ++k) osc[k] = &voices[k]->oscillators[o];
    oscillatorRenderMany(osc, work, count, n, aux);
  }

  // The voices' filters are independent of each other, so each stage runs them side by side.
  for (int k = 0; k < count; ++k) {
    Voice& v = *voices[k];
    if (v.route == kParallel) {
      std::memcpy(parallel[k], work[k], static_cast<size_t>(n) * sizeof(float));
      job(v.filters[1], parallel[k], parallel[k]);
    }
    job(v.filters[0], work[k], work[k]);
  }
  filterRenderMany(f, in, out, jobs, n);
  jobs = 0;
  for (int k = 0; k < count; ++k) {
    Voice& v = *voices[k];
    if (v.route == kParallel) {
      const float b1 = v.balance1, b2 = v.balance2;
      float* w = work[k];
      const float* w2 = parallel[k];
      for (int i = 0; i < n; ++i) w[i] = w[i] * b1 + w2[i] * b2;
    } else if (v.route != kSingle) {
      job(v.filters[1], work[k], work[k]);
    }
  }
  filterRenderMany(f, in, out, jobs, n);

  jobs = 0;
  for (int k = 0; k < count; ++k) {
    Shaper& s = voices[k]->shaper;
    if ((s.mode & 15) > kShaperDecimate) {
      s.filterLeft.stride = 1;
      job(s.filterLeft, work[k], work[k]);
    } else {
      shaperRenderMono(s, work[k], n);
    }
  }
  filterRenderMany(f, in, out, jobs, n);

  // The DC blockers and then the gain ramps, whose running sums are chains of additions,
  // side by side in one pass.
  DcBlocker* dc[kGroup];
  float gain[kGroup], gainStep[kGroup];
  for (int k = 0; k < count; ++k) {
    dc[k] = &voices[k]->dcBlocker;
    gain[k] = voices[k]->gain;
    gainStep[k] = voices[k]->gainStep;
  }
  dcBlockGainMonoMany(dc, work, gain, gainStep, count, n, rate.dcCoefficient);
  for (int k = 0; k < count; ++k) voices[k]->gain = gain[k];
}

void voiceMixOut(Voice& v, const float* w, float* out, int n) {
  // Constant-power pan of the ramped signal; the offset keeps the channel's recursive
  // stages away from subnormals and is removed by the channel's DC blocker.
  const float panLeft = v.panLeft, panRight = v.panRight;
  for (int i = 0; i < n; ++i) {
    const float s = w[i];
    out[2 * i] += s * panLeft + denormalOffset;
    out[2 * i + 1] += s * panRight + denormalOffset;
  }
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
