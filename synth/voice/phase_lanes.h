// Consecutive phases of an oscillator as lanes: how a group's values combine with the buffer,
// the loop over a block's groups and where a group's phases sweep.
#pragma once
#include <cstdint>

#include "synth/lanes.h"

namespace BW_LANES_ISA {
namespace oscillatorLanes {

inline constexpr float kFrac23 = 1.1920928955078125e-07f;  // 2^-23

// Top 23 bits of a phase-like value as a fraction of a cycle.
template <int N>
BW_INLINE F32<N> frac23(U32<N> v) {
  return toFloat(shiftRight<9>(v)) * kFrac23;
}
BW_INLINE float frac23(uint32_t v) { return frac23(U32<1>(v)).v; }

// How an oscillator's values combine with the buffer: the ring flag multiplies; otherwise the
// waveform adds or replaces. Chosen takes the way from a value given at run time, once per
// block: the one-lane build runs one loop for all three instead of a copy for each.
enum class Mix { Add, Multiply, Replace, Chosen };

template <Mix M, int N>
BW_INLINE void mixInto(float* w, F32<N> o, Mix chosen) {
  if constexpr (M == Mix::Chosen) {
    if (chosen == Mix::Multiply) {
      o = F32<N>::load(w) * o;
    } else if (chosen == Mix::Add) {
      o = F32<N>::load(w) + o;
    }
    o.store(w);
  } else if constexpr (M == Mix::Replace) {
    o.store(w);
  } else if constexpr (M == Mix::Multiply) {
    (F32<N>::load(w) * o).store(w);
  } else {
    (F32<N>::load(w) + o).store(w);
  }
}

// Frames in groups of N consecutive phases, the last ones one at a time: value(ph, first, i)
// gets the phases of frames i, i + 1, ... as lanes (first: the phase of frame i) and returns
// their values, which are combined with the buffer by M (by chosen when M is Chosen). phase
// advances by inc per frame.
template <int N, Mix M, class Value>
BW_INLINE void renderPhases(float* w, int n, uint32_t& phase, uint32_t inc, Mix chosen, Value value) {
  int i = 0;
  if constexpr (N > 1) {
    U32<N> ph = gatherIntLanes<N>([&](int l) { return phase + static_cast<uint32_t>(l) * inc; });
    const U32<N> step(static_cast<uint32_t>(N) * inc);
    for (; i + N <= n; i += N) {
      mixInto<M>(w + i, value(ph, phase, i), chosen);
      phase += static_cast<uint32_t>(N) * inc;
      ph = ph + step;
    }
  }
  for (; i < n; ++i) {
    mixInto<M>(w + i, value(U32<1>(phase), phase, i), chosen);
    phase += inc;
  }
}

// Where L consecutive phases from phase on sweep, from that phase alone: all inside the rising
// part ([inc, cp): no wrap, below the corner before and after), all inside the falling part
// ([cp + inc, 2^32)), or at least one crossing (or a mix).
enum class Run { Rising, Falling, Mixed };
template <int L>
BW_INLINE Run phaseRun(uint32_t phase, uint32_t inc, uint32_t cp) {
  const uint64_t first = phase;
  const uint64_t last = first + static_cast<uint64_t>(L - 1) * inc;
  if (first >= inc && last < cp) return Run::Rising;
  if (first >= static_cast<uint64_t>(cp) + inc && last < 0x100000000ull) return Run::Falling;
  return Run::Mixed;
}

// Each lane's value of the case of its swept interval [ph - inc, ph], from the three 32-bit
// tests below-before, wrapped and below-now. The other two combinations cannot occur with an
// increment below a whole cycle.
template <int L>
BW_INLINE F32<L> pickCase(U32<L> ph, uint32_t inc, uint32_t cp, F32<L> falling, F32<L> rising, F32<L> peak,
                          F32<L> bottom, F32<L> bottomPeak, F32<L> peakBottom) {
  const M32<L> belowBefore = below(ph - inc, U32<L>(cp));
  const M32<L> wrapped = below(ph, inc);
  const M32<L> belowNow = below(ph, cp);
  return select(wrapped, select(belowBefore, peakBottom, select(belowNow, bottom, bottomPeak)),
                select(belowBefore, select(belowNow, rising, peak), falling));
}

// Runs render<M>(mix) with the way the oscillator's values combine with the buffer: Multiply
// with the ring flag, else Otherwise; at one lane as a choice made at run time.
template <int W, Mix Otherwise, class Render>
BW_INLINE void withMix(bool ring, Render render) {
  if constexpr (W == 1) {
    render.template operator()<Mix::Chosen>(ring ? Mix::Multiply : Otherwise);
  } else if (ring) {
    render.template operator()<Mix::Multiply>(Mix::Multiply);
  } else {
    render.template operator()<Otherwise>(Otherwise);
  }
}

}  // namespace oscillatorLanes
}  // namespace BW_LANES_ISA
