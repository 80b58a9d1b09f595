// Shaper render over lanes: overdrive, clip and bit crusher on blocks of samples, the
// decimator, and the filter modes through the filter's mono and stereo forms.
#pragma once
#include <cstdint>

#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/fast_math_render.h"
#include "synth/voice/filter_render.h"
#include "synth/voice/shaper.h"

namespace BW_LANES_ISA {

namespace shaper_lanes {


// roundToInt of every lane: to nearest, ties to even, by adding and removing 2^23 below it
// (exact there) and as it stands above (already whole); lanes of 2^31 or more and NaN take
// the scalar helper's wrap.
template <int N>
BW_INLINE U32<N> roundLanes(F32<N> v) {
  const F32<N> up = v + 8388608.0f - 8388608.0f, down = v - 8388608.0f + 8388608.0f;
  const F32<N> whole = select(abs(v) < 8388608.0f, select(v >= 0.0f, up, down), v);
  U32<N> k = truncateToInt(whole);
  const uint32_t wide = (!(abs(v) < 2147483648.0f)).laneBits();
  if (wide != 0)
    k = gatherIntLanes<N>([&](int l) {
      return (wide >> l) & 1u ? static_cast<uint32_t>(roundToInt(v.lane(l))) : k.lane(l);
    });
  return k;
}

// a < b as signed 32-bit numbers.
template <int N>
BW_INLINE M32<N> lessSigned(U32<N> a, U32<N> b) {
  return below(a ^ 0x80000000u, b ^ 0x80000000u);
}

// Modes 1-3 on n consecutive samples, W at a time.
template <int W>
void renderStateless(const Shaper& s, int mode, float* x, int n) {
  const float drive = s.drive, bias = s.bias, gain = s.outputGain;
  switch (mode) {
    case kShaperOverdrive:
      forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
        constexpr int M = decltype(lanes)::value;
        (F32<M>::load(x + i) * drive + bias).store(x + i);
      });
      fastAtanMany<W>(x, x, n);
      forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
        constexpr int M = decltype(lanes)::value;
        (F32<M>::load(x + i) * gain).store(x + i);
      });
      break;
    case kShaperClip:
      forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
        constexpr int M = decltype(lanes)::value;
        const F32<M> v = F32<M>::load(x + i) * drive + bias;
        // Held within -1 ... 1; a NaN passes on.
        (maxOf(F32<M>(-1.0f), minOf(F32<M>(1.0f), v)) * gain).store(x + i);
      });
      break;
    case kShaperBitCrush: {
      const float scale = s.crushScale;
      const uint32_t factor = static_cast<uint32_t>(s.crushFactor);
      const uint32_t mask = static_cast<uint32_t>(s.crushMask);
      forSamples<W>(n, [&](auto lanes, int i) BW_INLINE_LAMBDA {
        constexpr int M = decltype(lanes)::value;
        // The re-scale wraps like the 32-bit integer product it is.
        U32<M> k = roundLanes(F32<M>::load(x + i) * scale) * factor;
        const U32<M> lowest(static_cast<uint32_t>(-32767)), highest(32767u);
        k = select(lessSigned(k, lowest), lowest, select(lessSigned(highest, k), highest, k));
        (toFloat(k ^ mask) * 3.0517578125e-05f).store(x + i);
      });
      break;
    }
    default:
      break;
  }
}

// The decimator on frames of C samples (mono or stereo) that share the phase: a new frame is
// held when the phase passes the end of a hold period.
template <int C>
void decimate(Shaper& s, float* x, int n) {
  uint32_t phase = s.holdPhase;
  const uint32_t increment = s.holdIncrement;
  F32<C> held = gatherLanes<C>([&](int l) { return l == 0 ? s.heldLeft : s.heldRight; });
  for (int i = 0; i < n; ++i) {
    const uint32_t next = phase + increment;
    if (next < phase) held = F32<C>::load(x + C * i);
    phase = next;
    held.store(x + C * i);
  }
  s.holdPhase = phase;
  scatterLanes<C>(held, C, [&](int l, float v) { (l == 0 ? s.heldLeft : s.heldRight) = v; });
}

}  // namespace shaper_lanes

// The shaper on a mono buffer of n samples, in place.
template <int W>
void shaperRenderMono(Shaper& s, float* buffer, int n) {
  using namespace shaper_lanes;
  const int mode = s.mode & 15;
  if (mode <= kShaperBitCrush) {
    renderStateless<W>(s, mode, buffer, n);
  } else if (mode == kShaperDecimate) {
    decimate<1>(s, buffer, n);
  } else {
    s.filterLeft.stride = 1;
    filterRender<W>(s.filterLeft, buffer, buffer, n);
  }
}

// The shaper on n interleaved stereo frames, in place: the stateless modes on all 2n
// samples, the decimator on both sides at once, the filter modes with a filter per side.
template <int W>
void shaperRenderStereo(Shaper& s, float* frames, int n) {
  using namespace shaper_lanes;
  const int mode = s.mode & 15;
  if (mode <= kShaperBitCrush) {
    renderStateless<W>(s, mode, frames, 2 * n);
  } else if (mode == kShaperDecimate) {
    decimate<2>(s, frames, n);
  } else {
    filterRenderStereo<W>(s.filterLeft, s.filterRight, frames, n);
  }
}

}  // namespace BW_LANES_ISA
