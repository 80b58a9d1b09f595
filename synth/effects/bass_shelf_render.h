// Bass shelf render over lanes: both sides of N / 2 shelves side by side.
#pragma once
#include "synth/effects/bass_shelf.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace BW_LANES_ISA {

// Up to N / 2 enabled shelves, lanes 2c and 2c + 1 the left and right side of shelf c; unused
// lanes read the first buffer, write a scratch one and keep no state.
template <int N>
void bassShelfLanes(BassShelf* const* s, float* const* frames, int used, int n) {
  float spare[2 * kMaxBlock];
  const LaneSlots<N / 2, BassShelf> slots(s, frames, used, spare);
  BassShelf* const* st = slots.unit;
  auto coefficient = [&](float BassShelf::*f) { return gatherLanes<N>([&](int l) { return st[l / 2]->*f; }); };
  auto memory = [&](float BassShelf::*left, float BassShelf::*right) {
    return gatherLanes<N>([&](int l) { return st[l / 2]->*(l & 1 ? right : left); });
  };
  const F32<N> b0 = coefficient(&BassShelf::b0), b1 = coefficient(&BassShelf::b1), b2 = coefficient(&BassShelf::b2);
  const F32<N> a1 = coefficient(&BassShelf::a1), a2 = coefficient(&BassShelf::a2);
  F32<N> x1 = memory(&BassShelf::x1Left, &BassShelf::x1Right), x2 = memory(&BassShelf::x2Left, &BassShelf::x2Right);
  F32<N> y1 = memory(&BassShelf::y1Left, &BassShelf::y1Right), y2 = memory(&BassShelf::y2Left, &BassShelf::y2Right);
  // The scratch buffer holds one block: longer runs go a block at a time.
  for (int at = 0; at < n; at += kMaxBlock) {
    const int m = n - at < kMaxBlock ? n - at : kMaxBlock;
    const float* from[N / 2];
    float* to[N / 2];
    for (int c = 0; c < N / 2; ++c) {
      from[c] = slots.in[c] + 2 * at;
      to[c] = c < used ? slots.out[c] + 2 * at : spare;
    }
    // Inlined whatever the lane count, so that the memories stay in registers.
    runStereoLanes<N>(from, to, m, [&](F32<N> input) BW_INLINE_LAMBDA {
      // Direct form I; the offset input is what the memory keeps.
      const F32<N> x = input + denormalOffset;
      const F32<N> y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      return y;
    });
  }
  auto keep = [&](F32<N> v, float BassShelf::*left, float BassShelf::*right) {
    scatterLanes<N>(v, 2 * used, [&](int l, float x) { st[l / 2]->*(l & 1 ? right : left) = x; });
  };
  keep(x1, &BassShelf::x1Left, &BassShelf::x1Right);
  keep(x2, &BassShelf::x2Left, &BassShelf::x2Right);
  keep(y1, &BassShelf::y1Left, &BassShelf::y1Right);
  keep(y2, &BassShelf::y2Left, &BassShelf::y2Right);
}

// The shelves of count interleaved buffers, shelf k on frames[k]; the enabled ones run side by
// side in groups of the block render's width W.
template <int W>
void bassShelfRenderMany(BassShelf* const* s, float* const* frames, int count, int n) {
  constexpr int kMaxLanes = W == 1 ? 2 : 16;  // both sides of a shelf at one lane, else of up to eight
  BassShelf* on[16];
  float* onFrames[16];
  for (; count > 16; count -= 16, s += 16, frames += 16) bassShelfRenderMany<W>(s, frames, 16, n);
  int m = 0;
  for (int k = 0; k < count; ++k) {
    if (s[k]->enabled == 0) continue;
    on[m] = s[k];
    onFrames[m++] = frames[k];
  }
  forLaneGroups<W, kMaxLanes, 2>(m, [&](auto lanes, int first, int used) {
    bassShelfLanes<decltype(lanes)::value>(on + first, onFrames + first, used, n);
  });
}

}  // namespace BW_LANES_ISA
