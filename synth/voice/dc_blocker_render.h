// DC blocker render over lanes: mono, stereo, many side by side, and with a gain ramp.
#pragma once
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/rate_constants.h"
#include "synth/voice/dc_blocker.h"
#include "synth/voice/fast_math.h"

namespace BW_LANES_ISA {

namespace dc_lanes {

// One sample of N blockers with states x1, y1 and coefficient r.
template <int N>
BW_INLINE F32<N> dcStep(F32<N> x, F32<N>& x1, F32<N>& y1, F32<N> r) {
  F32<N> y = x - x1 + r * y1;
  // Adding and removing the offset in single precision flushes magnitudes below about 2^-42 to 0.
  y = y + denormalOffset - denormalOffset;
  x1 = x;
  y1 = y;
  return y;
}

// N mono blockers, lane l on buffers[l], each followed by a gain ramp when Ramp is set (gain
// starts at gain[l] and moves by gainStep[l] after every sample; gain[l] is left at the gain
// reached). Lanes from used on repeat the first blocker into a scratch buffer.
template <int N, bool Ramp>
void monoLanes(DcBlocker* const* s, float* const* buffers, int used, int n, float coefficient, float* gain,
               const float* gainStep) {
  float spare[kMaxBlock];
  const LaneSlots<N, DcBlocker> slots(s, buffers, used, spare);
  const F32<N> r(coefficient);
  F32<N> x1 = gatherLanes<N>([&](int l) { return slots.unit[l]->x1Left; });
  F32<N> y1 = gatherLanes<N>([&](int l) { return slots.unit[l]->y1Left; });
  F32<N> g, step;
  if constexpr (Ramp) {
    g = gatherLanes<N>([&](int l) { return gain[l < used ? l : 0]; });
    step = gatherLanes<N>([&](int l) { return gainStep[l < used ? l : 0]; });
  }
  runLanes<N>(slots.in, slots.out, n, [&](F32<N> x) BW_INLINE_LAMBDA {
    const F32<N> y = dcStep(x, x1, y1, r);
    if constexpr (Ramp) {
      const F32<N> ramped = y * g;
      g = g + step;
      return ramped;
    } else {
      return y;
    }
  });
  if constexpr (Ramp) scatterLanes<N>(g, used, [&](int l, float v) { gain[l] = v; });
  scatterLanes<N>(x1, used, [&](int l, float v) { slots.unit[l]->x1Left = v; });
  scatterLanes<N>(y1, used, [&](int l, float v) { slots.unit[l]->y1Left = v; });
}

// N / 2 stereo blockers, lanes 2c and 2c + 1 the left and right sides of blocker c on
// frames[c]. Blockers from used on repeat the first one into a scratch buffer.
template <int N>
void stereoLanes(DcBlocker* const* s, float* const* frames, int used, int n, float coefficient) {
  float spare[2 * kMaxBlock];
  const LaneSlots<N / 2, DcBlocker> slots(s, frames, used, spare);
  DcBlocker* const* st = slots.unit;
  const F32<N> r(coefficient);
  F32<N> x1 = gatherLanes<N>([&](int l) { return l & 1 ? st[l / 2]->x1Right : st[l / 2]->x1Left; });
  F32<N> y1 = gatherLanes<N>([&](int l) { return l & 1 ? st[l / 2]->y1Right : st[l / 2]->y1Left; });
  runStereoLanes<N>(slots.in, slots.out, n, [&](F32<N> x) BW_INLINE_LAMBDA { return dcStep(x, x1, y1, r); });
  scatterLanes<N>(x1, 2 * used, [&](int l, float v) { (l & 1 ? st[l / 2]->x1Right : st[l / 2]->x1Left) = v; });
  scatterLanes<N>(y1, 2 * used, [&](int l, float v) { (l & 1 ? st[l / 2]->y1Right : st[l / 2]->y1Left) = v; });
}

// Lanes at once: 16 at width 4, 32 at width 8; each recursion is short, so several vectors of
// them keep the arithmetic units busy. At one lane, still scalar code, but two blockers at a
// time, so that their recursions overlap.
template <int W>
inline constexpr int kMaxLanes = W == 1 ? 2 : 4 * W;

// monoLanes over count blockers in groups of lanes.
template <int W, bool Ramp>
BW_INLINE void monoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* gainStep, int count, int n,
              float r) {
  forLaneGroups<W, kMaxLanes<W>>(count, [&](auto lanes, int first, int used) BW_INLINE_LAMBDA {
    float* g = Ramp ? gain + first : nullptr;
    const float* step = Ramp ? gainStep + first : nullptr;
    monoLanes<decltype(lanes)::value, Ramp>(s + first, buffers + first, used, n, r, g, step);
  });
}

}  // namespace dc_lanes

// One-pole DC blocker on a mono buffer of n samples, in place; r: the engine's dcCoefficient.
template <int W>
void dcBlockMono(DcBlocker& s, float* buffer, int n, float r) {
  DcBlocker* const one[1] = {&s};
  float* const buffers[1] = {buffer};
  dc_lanes::monoLanes<1, false>(one, buffers, 1, n, r, nullptr, nullptr);
}

// The same on both sides of n interleaved stereo frames, as two lanes.
template <int W>
void dcBlockStereo(DcBlocker& s, float* frames, int n, float r) {
  const F32<2> coefficient(r);
  F32<2> x1 = gatherLanes<2>([&](int l) { return l == 0 ? s.x1Left : s.x1Right; });
  F32<2> y1 = gatherLanes<2>([&](int l) { return l == 0 ? s.y1Left : s.y1Right; });
  for (int i = 0; i < n; ++i) dc_lanes::dcStep(F32<2>::load(frames + 2 * i), x1, y1, coefficient).store(frames + 2 * i);
  s.x1Left = x1.lane(0);
  s.x1Right = x1.lane(1);
  s.y1Left = y1.lane(0);
  s.y1Right = y1.lane(1);
}

// dcBlockMono on count independent buffers at once, blocker k on buffers[k].
template <int W>
void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n, float r) {
  dc_lanes::monoMany<W, false>(s, buffers, nullptr, nullptr, count, n, r);
}

// dcBlockMonoMany, and then each buffer k scaled by a gain that starts at gain[k] and moves by
// step[k] after every sample, all in one pass; gain[k] is left at the gain reached.
template <int W>
void dcBlockGainMonoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* step, int count, int n,
                         float r) {
  dc_lanes::monoMany<W, true>(s, buffers, gain, step, count, n, r);
}

// dcBlockStereo on count independent interleaved buffers at once, blocker k on frames[k].
template <int W>
void dcBlockStereoMany(DcBlocker* const* s, float* const* frames, int count, int n, float r) {
  if constexpr (W == 1) {
    for (int k = 0; k < count; ++k) dcBlockStereo<W>(*s[k], frames[k], n, r);
  } else {
    // Two blockers per block of four lanes, four per block of eight.
    forLaneGroups<W, dc_lanes::kMaxLanes<W>, 2>(count, [&](auto lanes, int first, int used) {
      dc_lanes::stereoLanes<decltype(lanes)::value>(s + first, frames + first, used, n, r);
    });
  }
}

}  // namespace BW_LANES_ISA
