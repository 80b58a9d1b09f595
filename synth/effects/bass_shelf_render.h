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
  const float* in[N / 2];
  float* out[N / 2];
  const BassShelf* st[N / 2];
  for (int c = 0; c < N / 2; ++c) {
    st[c] = s[c < used ? c : 0];
    in[c] = frames[c < used ? c : 0];
    out[c] = c < used ? frames[c] : spare;
  }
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
      from[c] = in[c] + 2 * at;
      to[c] = c < used ? out[c] + 2 * at : spare;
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
    scatterLanes<N>(v, 2 * used, [&](int l, float x) { s[l / 2]->*(l & 1 ? right : left) = x; });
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
  constexpr int kGroup = W == 1 ? 1 : 8;  // shelves per group
  BassShelf* on[16];
  float* onFrames[16];
  for (; count > 16; count -= 16, s += 16, frames += 16) bassShelfRenderMany<W>(s, frames, 16, n);
  int m = 0;
  for (int k = 0; k < count; ++k) {
    if (s[k]->enabled == 0) continue;
    on[m] = s[k];
    onFrames[m++] = frames[k];
  }
  for (int first = 0; first < m; first += kGroup) {
    const int c = m - first < kGroup ? m - first : kGroup;
    BassShelf* const* g = on + first;
    float* const* f = onFrames + first;
    if constexpr (W == 1) {
      bassShelfLanes<2>(g, f, c, n);
    } else if constexpr (W == 4) {
      if (c > 4) {
        bassShelfLanes<16>(g, f, c, n);
      } else if (c > 2) {
        bassShelfLanes<8>(g, f, c, n);
      } else {
        bassShelfLanes<4>(g, f, c, n);
      }
    } else {
      if (c > 4) {
        bassShelfLanes<16>(g, f, c, n);
      } else {
        bassShelfLanes<8>(g, f, c, n);
      }
    }
  }
}

}  // namespace BW_LANES_ISA
