// Oscillator render over lanes: each waveform's values for N consecutive phases of one
// oscillator, and N Noise oscillators side by side; the phase groups are in phase_lanes.h.
#pragma once
#include <cstdint>

#include "synth/engine_widths.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math_render.h"
#include "synth/voice/noise.h"
#include "synth/voice/oscillator.h"
#include "synth/voice/phase_lanes.h"

namespace BW_LANES_ISA {

namespace oscillatorLanes {

// A group of L consecutive phases that crosses an edge of the waveform, as two halves where
// each half is whole native blocks: the half without the crossing then takes the common case.
// Every lane gets the value it gets in the whole group.
template <int L>
inline constexpr bool kSplitMixed = L / 2 >= kNativeWidth && (L / 2) % kNativeWidth == 0;

template <int L, class Value>
BW_INLINE F32<L> byHalves(U32<L> ph, uint32_t first, uint32_t inc, Value value) {
  constexpr int H = L / 2;
  uint32_t t[L];
  ph.store(t);
  F32<L> r;
  setLanes<0>(r, value(U32<H>::load(t), first));
  setLanes<H>(r, value(U32<H>::load(t + H), first + static_cast<uint32_t>(H) * inc));
  return r;
}

// TriSaw, box-filtered in closed form over the swept phase; N consecutive phases at a time.
// While all of them sweep inside one part of the cycle, the common case, they share that
// part's slope; a group with a crossing works out every case and each lane keeps its own.
struct TriSawShape {
  float g, c, f, a, b, fi;
  uint32_t inc, cp;

  template <int L>
  BW_INLINE F32<L> operator()(U32<L> ph, uint32_t first) const {
    const F32<L> x = frac23(ph) - c;
    const F32<L> slope = 2.0f * x - f;
    const Run run = phaseRun<L>(first, inc, cp);
    if (run != Run::Mixed) return g + (run == Run::Rising ? F32<L>(a) : F32<L>(b)) * slope;
    if constexpr (kSplitMixed<L>) {
      return byHalves(ph, first, inc, [&]<int H>(U32<H> half, uint32_t at) BW_INLINE_LAMBDA {
        return (*this)(half, at);
      });
    } else {
      const F32<L> xf = x - f;
      const F32<L> peak = g + fi * (b * (x * x) - a * (xf * xf));
      const F32<L> t = 1.0f + x - f;
      const F32<L> bottom = g - fi * (b * (t * t) - a * (x * x) + g);
      const F32<L> span = 2.0f * x + 1.0f - f;
      const F32<L> bottomPeak = g - fi * (b * span * (1.0f - f) + g);
      const F32<L> peakBottom = g - fi * (a * span * (1.0f - f) + g);
      return pickCase(ph, inc, cp, g + b * slope, g + a * slope, peak, bottom, bottomPeak, peakBottom);
    }
  }
};

template <int N, Mix M>
void renderTriSaw(Oscillator& osc, float* w, int n, Mix chosen) {
  const float g = osc.level;
  const uint32_t inc = osc.increment;
  const uint32_t cp = osc.colorPhase;
  const float c = frac23(cp);
  const float f = frac23(inc);
  const float a = c > 0.0f ? g / c : 0.0f;  // the rising part is empty at c = 0
  const float b = -g / (1.0f - c);
  uint32_t phase = osc.phase;
  if (f == 0.0f) {
    // Below 2^9 the swept interval has no width at 23-bit precision: take the waveform's
    // value at the phase itself, which is what the in-segment formulas give for f = 0.
    renderPhases<N, M>(w, n, phase, inc, chosen, [&]<int L>(U32<L> ph, uint32_t, int) BW_INLINE_LAMBDA {
      const F32<L> x = frac23(ph) - c;
      return g + select(below(ph, cp), F32<L>(a), F32<L>(b)) * (2.0f * x);
    });
  } else {
    const TriSawShape shape{g, c, f, a, b, 1.0f / f, inc, cp};
    renderPhases<N, M>(w, n, phase, inc, chosen, [&]<int L>(U32<L> ph, uint32_t first, int) BW_INLINE_LAMBDA {
      return shape(ph, first);
    });
  }
  osc.phase = phase;
}

// Pulse, box-filtered the same way: a constant while no phase of the group sweeps over an edge.
struct PulseShape {
  float g, c, g2, bottomPeak, peakBottom;
  uint32_t inc, cp;

  template <int L>
  BW_INLINE F32<L> operator()(U32<L> ph, uint32_t first) const {
    const Run run = phaseRun<L>(first, inc, cp);
    if (run != Run::Mixed) return run == Run::Rising ? F32<L>(g) : F32<L>(-g);
    const F32<L> p = frac23(ph);
    return pickCase(ph, inc, cp, F32<L>(-g), F32<L>(g), g2 * (c - p) + g, g2 * p - g, F32<L>(bottomPeak),
                    F32<L>(peakBottom));
  }
};

template <int N, Mix M>
void renderPulse(Oscillator& osc, float* w, int n, Mix chosen) {
  const float g = osc.level;
  const uint32_t inc = osc.increment;
  const uint32_t cp = osc.colorPhase;
  const float c = frac23(cp);
  const float f = frac23(inc);
  uint32_t phase = osc.phase;
  if (f == 0.0f) {
    // No swept width at 23-bit precision: the ideal waveform at the phase.
    renderPhases<N, M>(w, n, phase, inc, chosen, [&]<int L>(U32<L> ph, uint32_t, int) BW_INLINE_LAMBDA {
      return select(below(ph, cp), F32<L>(g), F32<L>(-g));
    });
  } else {
    const float gf = g / f;
    const float g2 = 2.0f * gf;
    const PulseShape shape{g, c, g2, g2 * c - g, g2 * (c - 1.0f) + g, inc, cp};
    renderPhases<N, M>(w, n, phase, inc, chosen, [&]<int L>(U32<L> ph, uint32_t first, int) BW_INLINE_LAMBDA {
      return shape(ph, first);
    });
  }
  osc.phase = phase;
}

// Sine: the quarter-shifted phase folded onto a triangle, so that the polynomial sees only
// [-pi/2, pi/2).
inline constexpr uint32_t kQuarter = 0x40000000u;
inline constexpr uint32_t kHalf = 0x80000000u;

template <int N, Mix M>
void renderSine(Oscillator& osc, float* w, int n, Mix chosen) {
  const float g = osc.level;
  uint32_t phase = osc.phase;
  renderPhases<N, M>(w, n, phase, osc.increment, chosen, [&]<int L>(U32<L> ph, uint32_t, int) BW_INLINE_LAMBDA {
    U32<L> u = ph + kQuarter;
    // From half a cycle on, the complement: every bit flipped where the top one is set.
    u = u ^ shiftRightSigned<31>(u);
    const F32<L> v = toFloat(shiftRight<8>(u)) * kFrac23;
    const F32<L> y = 3.1415927410125732f * (1.0f + v) - 4.71238899230957f;
    return g * sinPolynomialWithinQuarter(y);
  });
  osc.phase = phase;
}

// Up to N Noise oscillators side by side, one per lane: the generator, the filter and the
// combination with the buffer (add, or multiply with the ring flag) of each lane; with Alone,
// each lane's signal itself into its buffer, for a combination later (noiseCombine).
template <int N, bool AnyRing, bool Alone = false>
void renderNoise(Oscillator* const* osc, float* const* buffers, int lanes, int n) {
  float spare[kMaxBlock];
  // Alone, the lanes read silence (what they read is not used).
  float silence[Alone ? kMaxBlock : 1] = {};
  const float* from[N];
  for (int l = 0; l < N; ++l) from[l] = Alone ? silence : buffers[l < lanes ? l : 0];
  const LaneSlots<N, Oscillator> slots(osc, from, buffers, lanes, spare);
  Oscillator* const* o = slots.unit;
  U32<N> seed = gatherIntLanes<N>([&](int l) { return o[l]->noiseSeed; });
  const M32<N> ring = gatherIntLanes<N>([&](int l) { return static_cast<uint32_t>(o[l]->ring & 1); }) == 1u;
  const F32<N> k = gatherLanes<N>([&](int l) { return o[l]->noiseCoefficient; });
  const F32<N> d = gatherLanes<N>([&](int l) { return o[l]->noiseDamping; });
  const F32<N> g = gatherLanes<N>([&](int l) { return o[l]->level; });
  F32<N> low = gatherLanes<N>([&](int l) { return o[l]->noiseLow; });
  F32<N> band = gatherLanes<N>([&](int l) { return o[l]->noiseBand; });
  runLanes<N>(slots.in, slots.out, n, [&](F32<N> x) BW_INLINE_LAMBDA {
    seed = seed * kNoiseMultiplier + kNoiseIncrement;
    const F32<N> v = toFloat(shiftRight<9>(seed)) * 2.384185791015625e-07f - 1.0f;
    low = low + k * band;
    const F32<N> high = v - d * band - low;
    band = band + k * high;
    const F32<N> s = g * (d * (high + low) + band);
    if constexpr (Alone) {
      return s;
    } else if constexpr (AnyRing) {
      return select(ring, x * s, x + s);
    } else {
      return x + s;
    }
  });
  scatterIntLanes<N>(seed, lanes, [&](int l, uint32_t v) { o[l]->noiseSeed = v; });
  scatterLanes<N>(low, lanes, [&](int l, float v) { o[l]->noiseLow = v; });
  scatterLanes<N>(band, lanes, [&](int l, float v) { o[l]->noiseBand = v; });
}

// FmSine: the buffer as the earlier oscillators left it phase-modulates the sine.
template <int N, Mix M>
void renderFmSine(Oscillator& osc, float* w, int n, Mix chosen) {
  const float g = osc.level;
  uint32_t phase = osc.phase;
  renderPhases<N, M>(w, n, phase, osc.increment, chosen, [&]<int L>(U32<L> ph, uint32_t, int i) BW_INLINE_LAMBDA {
    const F32<L> x = 6.2831854820251465f * (1.0f + frac23(ph) + 2.0f * F32<L>::load(w + i));
    return g * fastSin(x);
  });
  osc.phase = phase;
}

// AuxIn: the two sides of a stereo aux bus. It has no phase.
template <int N, Mix M>
void renderAux(const Oscillator& osc, const float* bus, float* w, int n, Mix chosen) {
  const float g = osc.level;
  uint32_t none = 0;
  renderPhases<N, M>(w, n, none, 0u, chosen, [&]<int L>(U32<L>, uint32_t, int i) BW_INLINE_LAMBDA {
    F32<L> left, right;
    loadPairs<L>(bus + 2 * i, left, right);
    return (left + right) * g * 0.6000000238418579f;
  });
}

// Consecutive phases per group for each waveform at a block render width, as measured: TriSaw
// and Pulse gain little from more lanes (a crossing anywhere makes the group mixed) except in
// AVX2, where two blocks overlap their chains; Sine and FmSine have long chains to overlap.
template <int W>
inline constexpr int kEdgeLanes = W == 8 ? 16 : W;
template <int W>
inline constexpr int kSineLanes = W == 1 ? 1 : 32;
template <int W>
inline constexpr int kAuxLanes = W;

}  // namespace oscillatorLanes

// oscillatorRender at block render width W.
template <int W>
void oscillatorRender(Oscillator& osc, float* buffer, int n, const float* const* aux) {
  using namespace oscillatorLanes;
  const bool ring = (osc.ring & 1) != 0;
  switch (osc.waveform & 7) {
    case kWaveOff:
      break;
    case kWaveTriSaw:
      withMix<W, Mix::Add>(ring, [&]<Mix M>(Mix mix) { renderTriSaw<kEdgeLanes<W>, M>(osc, buffer, n, mix); });
      break;
    case kWavePulse:
      withMix<W, Mix::Add>(ring, [&]<Mix M>(Mix mix) { renderPulse<kEdgeLanes<W>, M>(osc, buffer, n, mix); });
      break;
    case kWaveSine:
      withMix<W, Mix::Add>(ring, [&]<Mix M>(Mix mix) { renderSine<kSineLanes<W>, M>(osc, buffer, n, mix); });
      break;
    case kWaveNoise: {
      Oscillator* one[1] = {&osc};
      float* buffers[1] = {buffer};
      // The ring form picks add or multiply per lane: at one lane it serves both.
      if (W == 1 || ring) {
        renderNoise<1, true>(one, buffers, 1, n);
      } else {
        renderNoise<1, false>(one, buffers, 1, n);
      }
      break;
    }
    case kWaveFmSine:
      withMix<W, Mix::Replace>(ring, [&]<Mix M>(Mix mix) { renderFmSine<kSineLanes<W>, M>(osc, buffer, n, mix); });
      break;
    default: {
      const float* bus = aux[(osc.waveform & 7) - kWaveAuxIn1];
      withMix<W, Mix::Replace>(ring, [&]<Mix M>(Mix mix) { renderAux<kAuxLanes<W>, M>(osc, bus, buffer, n, mix); });
      break;
    }
  }
}

// oscillatorRender of count oscillators at block render width W, oscillator k on buffers[k];
// the Noise oscillators run side by side, up to sixteen at once: each filter's recursion is a
// chain of five steps per sample, so several blocks of them keep the arithmetic units busy.
template <int W>
void oscillatorRenderMany(Oscillator* const* osc, float* const* buffers, int count, int n, const float* const* aux) {
  constexpr int kMany = 64;
  constexpr int kNoiseGroup = W == 1 ? 1 : 16;
  for (; count > kMany; count -= kMany, osc += kMany, buffers += kMany)
    oscillatorRenderMany<W>(osc, buffers, kMany, n, aux);
  Oscillator* noise[kMany];
  float* noiseBuffers[kMany];
  int noiseCount = 0;
  for (int k = 0; k < count; ++k) {
    if ((osc[k]->waveform & 7) == kWaveNoise) {
      noise[noiseCount] = osc[k];
      noiseBuffers[noiseCount++] = buffers[k];
    } else {
      oscillatorRender<W>(*osc[k], buffers[k], n, aux);
    }
  }
  forLaneGroups<W, kNoiseGroup>(noiseCount, [&](auto lanes, int first, int used) {
    constexpr int N = decltype(lanes)::value;
    Oscillator* const* o = noise + first;
    float* const* b = noiseBuffers + first;
    bool anyRing = false;
    for (int k = 0; k < used; ++k) anyRing = anyRing || (o[k]->ring & 1) != 0;
    // Without a ring lane every lane adds, and the multiply and the choice drop out (at one
    // lane the ring form serves both).
    if (W == 1 || anyRing) {
      oscillatorLanes::renderNoise<N, true>(o, b, used, n);
    } else {
      oscillatorLanes::renderNoise<N, false>(o, b, used, n);
    }
  });
}

// A Noise oscillator's signal s (from renderNoise with Alone) combined with the buffer as
// renderNoise combines it: multiplied with the ring flag, else added.
template <int W>
void noiseCombine(const Oscillator& osc, const float* s, float* w, int n) {
  const bool ring = (osc.ring & 1) != 0;
  forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
    constexpr int M = decltype(lanes)::value;
    const F32<M> x = F32<M>::load(w + i), v = F32<M>::load(s + i);
    (ring ? x * v : x + v).store(w + i);
  });
}

// The signals of count Noise oscillators alone, oscillator k's into signals[k] (n samples), up to
// 32 side by side at width 8 and 16 at width 4: the Noise oscillators of all three places of
// a group of voices in one loop, their recursions overlapping. Each is combined with its
// voice's buffer in its turn by noiseCombine.
template <int W>
void noiseSignalsMany(Oscillator* const* osc, float* const* signals, int count, int n) {
  constexpr int kGroup = W == 8 ? 32 : 16;
  forLaneGroups<W, kGroup>(count, [&](auto lanes, int first, int used) {
    oscillatorLanes::renderNoise<decltype(lanes)::value, false, true>(osc + first, signals + first, used, n);
  });
}

// Built by the engine's render units at its widths above one (synth/render/oscillators.cpp).
#if defined(BW_ENGINE_AT_4)
extern template void oscillatorRenderMany<4>(Oscillator* const* osc, float* const* buffers, int count, int n,
                                             const float* const* aux);
#endif
#if defined(BW_ENGINE_AT_8)
extern template void oscillatorRenderMany<8>(Oscillator* const* osc, float* const* buffers, int count, int n,
                                             const float* const* aux);
#endif

}  // namespace BW_LANES_ISA
