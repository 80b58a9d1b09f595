// Voice render over lanes: oscillators, filters, shaper, DC blocker and gain ramp of several
// voices side by side, and the pan of one voice into a stereo buffer.
#pragma once
#include <cstring>

#include "synth/engine_widths.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/rate_constants.h"
#include "synth/voice/dc_blocker_render.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/filter_render.h"
#include "synth/voice/oscillator_render.h"
#include "synth/voice/shaper_render.h"
#include "synth/voice/voice.h"

namespace BW_LANES_ISA {

// The mono signal of count voices, voice k into work[k] (n samples): oscillators, filters,
// shaper, DC blocker and gain ramp. aux: the engine's two aux buses; rate: its rate constants.
template <int W>
void voiceRenderMany(Voice* const* voices, float* const* work, int count, int n, const RateConstants& rate,
                     const float* const* aux) {
  // Every voice of a block in one group above one lane: a group's loops take about as long
  // with a few voices as with many (their recursions wait on their own chains), so splitting
  // 36 voices as 32 and 4 cost nearly a second group's time. At one lane, pairs of voices
  // run anyway, and the smaller group keeps the stack small on the size build.
  constexpr int kGroup = W == 1 ? 32 : 64;  // 64: all the engine's voices
  for (; count > kGroup; count -= kGroup, voices += kGroup, work += kGroup)
    voiceRenderMany<W>(voices, work, kGroup, n, rate, aux);

  // Filter 2's copy of the signal in Parallel routing, mixed in afterwards.
  float parallel[kGroup][kMaxBlock];
  Filter* f[kGroup * 2];
  const float* in[kGroup * 2];
  float* out[kGroup * 2];
  int jobs = 0;
  auto job = [&](Filter& filter, const float* from, float* to) {
    f[jobs] = &filter;
    in[jobs] = from;
    out[jobs++] = to;
  };

  // Order matters: each oscillator adds to, multiplies into or replaces what the earlier left.
  // The first oscillators of all the voices run, then the second ones, then the third ones.
  for (int k = 0; k < count; ++k) std::memset(work[k], 0, static_cast<size_t>(n) * sizeof(float));
  if constexpr (W == 1) {
    for (int o = 0; o < 3; ++o) {
      Oscillator* osc[kGroup];
      for (int k = 0; k < count; ++k) osc[k] = &voices[k]->oscillators[o];
      oscillatorRenderMany<W>(osc, work, count, n, aux);
    }
  } else {
    // The Noise oscillators' signals depend on nothing in the buffers: those of all three
    // places (up to a group's worth) run first, side by side, and each is combined with its
    // voice's buffer in its turn.
    constexpr int kNoiseAhead = W == 8 ? 32 : 16;
    float signals[kNoiseAhead][kMaxBlock];
    Oscillator* noise[kNoiseAhead];
    float* noiseOut[kNoiseAhead];
    int ahead[3][kGroup];
    int noiseCount = 0;
    for (int o = 0; o < 3; ++o) {
      for (int k = 0; k < count; ++k) {
        Oscillator& osc = voices[k]->oscillators[o];
        ahead[o][k] = -1;
        if ((osc.waveform & 7) != kWaveNoise || noiseCount == kNoiseAhead) continue;
        noise[noiseCount] = &osc;
        noiseOut[noiseCount] = signals[noiseCount];
        ahead[o][k] = noiseCount++;
      }
    }
    noiseSignalsMany<W>(noise, noiseOut, noiseCount, n);
    for (int o = 0; o < 3; ++o) {
      Oscillator* osc[kGroup];
      float* buffers[kGroup];
      int rest = 0;
      for (int k = 0; k < count; ++k) {
        if (ahead[o][k] >= 0) {
          noiseCombine<W>(voices[k]->oscillators[o], signals[ahead[o][k]], work[k], n);
        } else {
          osc[rest] = &voices[k]->oscillators[o];
          buffers[rest++] = work[k];
        }
      }
      oscillatorRenderMany<W>(osc, buffers, rest, n, aux);
    }
  }
  // The voices' filters are independent of each other, so each stage runs them side by side.
  // At width 8, where the first stage has four-pole filters, whose chains set the pace of
  // their loop, up to eight voices with two state-variable filters in series run both of them
  // there, in series sample by sample, and not in a second stage.
  bool paired[kGroup] = {};
  Filter* pairFirst[kGroup];
  Filter* pairSecond[kGroup];
  float* pairBuffer[kGroup];
  int pairs = 0;
  if constexpr (W == 8) {
    auto stateVariable = [](const Filter& x) { return (x.type & 7) != kFilterBypass && (x.type & 7) < kFilterLowPass4; };
    auto fourPole = [](const Filter& x) { return (x.type & 7) >= kFilterLowPass4; };
    bool anyFourPole = false;
    for (int k = 0; k < count; ++k) {
      const Voice& v = *voices[k];
      anyFourPole = anyFourPole || fourPole(v.filters[0]) || (v.route == kRouteParallel && fourPole(v.filters[1]));
    }
    for (int k = 0; anyFourPole && k < count && pairs < kPairLanes; ++k) {
      Voice& v = *voices[k];
      if (v.route == kRouteSingle || v.route == kRouteParallel) continue;
      if (!stateVariable(v.filters[0]) || !stateVariable(v.filters[1])) continue;
      paired[k] = true;
      pairFirst[pairs] = &v.filters[0];
      pairSecond[pairs] = &v.filters[1];
      pairBuffer[pairs++] = work[k];
    }
  }
  for (int k = 0; k < count; ++k) {
    Voice& v = *voices[k];
    if (v.route == kRouteParallel) {
      std::memcpy(parallel[k], work[k], static_cast<size_t>(n) * sizeof(float));
      job(v.filters[1], parallel[k], parallel[k]);
    }
    if (!paired[k]) job(v.filters[0], work[k], work[k]);
  }
  if constexpr (W == 8) {
    filterRenderManyWithPairs<W>(f, in, out, jobs, pairFirst, pairSecond, pairBuffer, pairs, n);
  } else {
    filterRenderMany<W>(f, in, out, jobs, n);
  }
  jobs = 0;
  for (int k = 0; k < count; ++k) {
    Voice& v = *voices[k];
    if (v.route == kRouteParallel) {
      const float b1 = v.balance1, b2 = v.balance2;
      float* w = work[k];
      const float* w2 = parallel[k];
      forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
        constexpr int M = decltype(lanes)::value;
        (F32<M>::load(w + i) * b1 + F32<M>::load(w2 + i) * b2).store(w + i);
      });
    } else if (v.route != kRouteSingle && !paired[k]) {
      job(v.filters[1], work[k], work[k]);
    }
  }
  filterRenderMany<W>(f, in, out, jobs, n);

  jobs = 0;
  for (int k = 0; k < count; ++k) {
    Shaper& s = voices[k]->shaper;
    if ((s.mode & 15) > kShaperDecimate) {
      s.filterLeft.stride = 1;
      job(s.filterLeft, work[k], work[k]);
    } else {
      shaperRenderMono<W>(s, work[k], n);
    }
  }
  filterRenderMany<W>(f, in, out, jobs, n);

  // The DC blockers and then the gain ramps, whose running sums are chains of additions,
  // side by side in one pass.
  DcBlocker* dc[kGroup] = {};
  float gain[kGroup] = {}, gainStep[kGroup] = {};
  for (int k = 0; k < count; ++k) {
    dc[k] = &voices[k]->dcBlocker;
    gain[k] = voices[k]->gain;
    gainStep[k] = voices[k]->gainStep;
  }
  dcBlockGainMonoMany<W>(dc, work, gain, gainStep, count, n, rate.dcCoefficient);
  for (int k = 0; k < count; ++k) voices[k]->gain = gain[k];
}

// Adds the voice's ramped mono signal w (n samples), panned, into n stereo frames.
template <int W>
void voiceMixOut(Voice& v, const float* w, float* frames, int n) {
  // Constant-power pan of the ramped signal; the offset keeps the channel's recursive
  // stages away from subnormals and is removed by the channel's DC blocker.
  const float panLeft = v.panLeft, panRight = v.panRight;
  forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
    constexpr int M = decltype(lanes)::value;
    const F32<M> s = F32<M>::load(w + i);
    F32<M> left, right;
    loadPairs<M>(frames + 2 * i, left, right);
    storePairs<M>(frames + 2 * i, left + (s * panLeft + denormalOffset), right + (s * panRight + denormalOffset));
  });
}

// n stereo frames set to the sum of count voices' panned signals, voice k's w[k], added in
// voice order as voiceMixOut into cleared frames adds them: the frames are loaded and stored
// once, not once per voice. count: at most the engine's 64 voices.
template <int W>
void voiceMixMany(Voice* const* voices, const float* const* w, int count, float* frames, int n) {
  // The pans stay the same for the block: read once, not once per group of samples.
  constexpr int kMost = 64;  // all the engine's voices
  float panLeft[kMost], panRight[kMost];
  for (int k = 0; k < count; ++k) {
    panLeft[k] = voices[k]->panLeft;
    panRight[k] = voices[k]->panRight;
  }
  forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
    constexpr int M = decltype(lanes)::value;
    F32<M> left(0.0f), right(0.0f);
    for (int k = 0; k < count; ++k) {
      const F32<M> s = F32<M>::load(w[k] + i);
      left = left + (s * panLeft[k] + denormalOffset);
      right = right + (s * panRight[k] + denormalOffset);
    }
    storePairs<M>(frames + 2 * i, left, right);
  });
}

// Built by the engine's render units at each of its widths (synth/render/voices.cpp).
#define BW_VOICE_RENDER_AT(w)                                                                              \
  extern template void voiceRenderMany<w>(Voice* const* voices, float* const* work, int count, int n, \
                                          const RateConstants& rate, const float* const* aux);
#if defined(BW_ENGINE_AT_1)
BW_VOICE_RENDER_AT(1)
#endif
#if defined(BW_ENGINE_AT_4)
BW_VOICE_RENDER_AT(4)
#endif
#if defined(BW_ENGINE_AT_8)
BW_VOICE_RENDER_AT(8)
#endif
#undef BW_VOICE_RENDER_AT

}  // namespace BW_LANES_ISA
