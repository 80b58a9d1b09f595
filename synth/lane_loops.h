// Lanes over buffers: rows read and written as transposed blocks, and the loops that feed a step.
#pragma once
#include <type_traits>

#include "synth/lanes.h"

namespace BW_LANES_ISA {

// B samples from each of B rows (row r from rows[r][k * Stride] on) as lanes: afterwards t[i]
// holds sample k + i of rows 0..B-1.
template <int B, int Stride>
BW_INLINE void loadColumns(const float* const* rows, int k, F32<B>* t) {
  if constexpr (Stride == 1) {
    for (int r = 0; r < B; ++r) t[r] = F32<B>::load(rows[r] + k);
    transposeBlock<B>(t);
  } else {
    for (int i = 0; i < B; ++i) t[i] = gatherLanes<B>([&](int r) { return rows[r][(k + i) * Stride]; });
  }
}

// The inverse of loadColumns.
template <int B, int Stride>
BW_INLINE void storeColumns(float* const* rows, int k, const F32<B>* t) {
  F32<B> m[B];
  for (int i = 0; i < B; ++i) m[i] = t[i];
  if constexpr (Stride == 1) {
    transposeBlock<B>(m);
    for (int r = 0; r < B; ++r) m[r].store(rows[r] + k);
  } else {
    for (int i = 0; i < B; ++i) scatterLanes<B>(m[i], B, [&](int r, float v) { rows[r][(k + i) * Stride] = v; });
  }
}

// B / 2 frames from each of B / 2 interleaved stereo rows (row r from rows[r][2k] on) as
// lanes 2r (left) and 2r + 1 (right): afterwards t[i] holds frame k + i of every row.
template <int B>
BW_INLINE void loadStereoColumns(const float* const* rows, int k, F32<B>* t) {
  static_assert(B % 2 == 0, "stereo lanes come in pairs");
  for (int r = 0; r < B / 2; ++r) t[r] = F32<B>::load(rows[r] + 2 * k);
  F32<B>::transposePairs(t);
}

// The inverse of loadStereoColumns.
template <int B>
BW_INLINE void storeStereoColumns(float* const* rows, int k, const F32<B>* t) {
  F32<B> m[B / 2];
  for (int i = 0; i < B / 2; ++i) m[i] = t[i];
  F32<B>::transposePairs(m);
  for (int r = 0; r < B / 2; ++r) m[r].store(rows[r] + 2 * k);
}

// runLanes over N / 2 interleaved stereo buffers, lanes 2c and 2c + 1 the left and right
// samples of buffer c: step(x) receives frame k of every buffer and returns what goes back.
// Without Write the frames are only read and step returns nothing.
template <int N, bool Write = true, class Step>
BW_INLINE void runStereoLanes(const float* const* in, float* const* out, int n, Step step) {
  constexpr int B = floatBlock(N);
  constexpr int V = N / B;
  static_assert(N % 2 == 0, "stereo lanes come in pairs");
  int k = 0;
  if constexpr (B > 1) {
    for (; k + B / 2 <= n; k += B / 2) {
      F32<B> x[V][B / 2];
      for (int j = 0; j < V; ++j) loadStereoColumns<B>(in + (B / 2) * j, k, x[j]);
      F32<B> y[V][B / 2];
      for (int t = 0; t < B / 2; ++t) {
        F32<N> xs;
        for (int j = 0; j < V; ++j) setFloatBlock(xs, j, x[j][t]);
        if constexpr (Write) {
          const F32<N> ys = step(xs);
          for (int j = 0; j < V; ++j) y[j][t] = floatBlockOf(ys, j);
        } else {
          step(xs);
        }
      }
      if constexpr (Write)
        for (int j = 0; j < V; ++j) storeStereoColumns<B>(out + (B / 2) * j, k, y[j]);
    }
  }
  for (; k < n; ++k) {
    float t[N];
    for (int l = 0; l < N; ++l) t[l] = in[l / 2][2 * k + (l & 1)];
    if constexpr (Write) {
      const F32<N> ys = step(F32<N>::load(t));
      ys.store(t);
      for (int l = 0; l < N; ++l) out[l / 2][2 * k + (l & 1)] = t[l];
    } else {
      step(F32<N>::load(t));
    }
  }
}

template <int N, class Visit>
BW_INLINE void scanStereoLanes(const float* const* in, int n, Visit visit) {
  runStereoLanes<N, false>(in, nullptr, n, visit);
}

// Feeds N lanes sample by sample: step(x) receives sample k of every lane (lane l reads
// in[l][k * Stride]) and returns what lane l writes at out[l][k * Stride]. Blocks of samples
// are loaded and transposed; all loads of a block happen before its stores, so a lane may work
// in place.
template <int N, int Stride = 1, class Step>
BW_INLINE void runLanes(const float* const* in, float* const* out, int n, Step step) {
  constexpr int B = floatBlock(N);
  constexpr int V = N / B;
  int k = 0;
  if constexpr (B > 1) {
    for (; k + B <= n; k += B) {
      F32<B> x[V][B];
      for (int j = 0; j < V; ++j) loadColumns<B, Stride>(in + B * j, k, x[j]);
      F32<B> y[V][B];
      for (int t = 0; t < B; ++t) {
        F32<N> xs;
        for (int j = 0; j < V; ++j) setFloatBlock(xs, j, x[j][t]);
        const F32<N> ys = step(xs);
        for (int j = 0; j < V; ++j) y[j][t] = floatBlockOf(ys, j);
      }
      for (int j = 0; j < V; ++j) storeColumns<B, Stride>(out + B * j, k, y[j]);
    }
  }
  for (; k < n; ++k) {
    float t[N];
    for (int l = 0; l < N; ++l) t[l] = in[l][k * Stride];
    const F32<N> ys = step(F32<N>::load(t));
    ys.store(t);
    for (int l = 0; l < N; ++l) out[l][k * Stride] = t[l];
  }
}

// Visits n consecutive samples N at a time: step(std::integral_constant<int, N>(), k) for
// k = 0, N, 2N ... while N samples remain, then step(std::integral_constant<int, 1>(), k) for
// each one left, so one generic step serves the blocks and the tail.
template <int N, class Step>
BW_INLINE void forSamples(int n, Step step) {
  const int whole = N > 1 && n > 0 ? n - n % N : 0;
  if constexpr (N > 1)
    for (int k = 0; k < whole; k += N) step(std::integral_constant<int, N>(), k);
  for (int k = whole; k < n; ++k) step(std::integral_constant<int, 1>(), k);
}

// f(std::integral_constant<int, v>()) for a value v given at run time, 0 <= v < Count (the
// last one for more): a choice among a few loops as a compile-time constant.
template <int Count, class F>
BW_INLINE void withConstant(int v, F f) {
  if constexpr (Count > 1) {
    if (v < Count - 1) {
      withConstant<Count - 1>(v, f);
      return;
    }
  }
  f(std::integral_constant<int, Count - 1>());
}

// A group of lanes whose count is known at run time: f(std::integral_constant<int, N>()) with
// N the lanes of the fewest blocks of Block lanes that hold `lanes` of them (1 <= lanes), and
// at most MaxLanes, so that one loop is built for each count of blocks.
template <int Block, int MaxLanes, class F>
BW_INLINE void withLaneCount(int lanes, F f) {
  static_assert(MaxLanes % Block == 0, "whole blocks");
  withConstant<MaxLanes / Block>((lanes + Block - 1) / Block - 1, [&](auto b) BW_INLINE_LAMBDA {
    f(std::integral_constant<int, Block * (decltype(b)::value + 1)>());
  });
}

// count units (each PerUnit lanes: 1, or 2 for the two sides of a stereo one) in groups of at
// most MaxLanes lanes: f(std::integral_constant<int, N>(), first, used) for units first ...
// first + used - 1, N their lanes in whole blocks of the width W (or whole units, when a unit
// is wider than the width).
template <int W, int MaxLanes, int PerUnit = 1, class F>
BW_INLINE void forLaneGroups(int count, F f) {
  constexpr int kUnits = MaxLanes / PerUnit;
  constexpr int kBlock = W % PerUnit == 0 ? W : PerUnit;
  for (int first = 0; first < count; first += kUnits) {
    const int used = count - first < kUnits ? count - first : kUnits;
    withLaneCount<kBlock, MaxLanes>(PerUnit * used, [&](auto lanes) BW_INLINE_LAMBDA { f(lanes, first, used); });
  }
}

// The slots of a group of lanes over its first `used` units: slot s runs unit s, reading
// from[s] and writing to[s]; a slot past them repeats unit 0 (so it stays as well-behaved as
// that one) and writes into spare, and its state is not kept. Slots: the group's units, so a
// stereo unit's two lanes share one. A group that only reads passes no to and no out.
template <class Unit>
BW_INLINE void fillLaneSlots(int slots, int used, Unit* const* units, const float* const* from, float* const* to,
                             Unit** unit, const float** in, float** out, float* spare) {
  for (int s = 0; s < slots; ++s) {
    const int k = s < used ? s : 0;
    unit[s] = units[k];
    in[s] = from[k];
    if (out != nullptr) out[s] = s < used ? to[s] : spare;
  }
}

// The same as a record for Slots slots. The scratch buffer stays the caller's, a record of its
// own: the slots alone then live in registers.
template <int Slots, class Unit>
struct LaneSlots {
  Unit* unit[Slots];
  const float* in[Slots];
  float* out[Slots];

  // Units working in place on their buffers.
  BW_INLINE LaneSlots(Unit* const* units, float* const* buffers, int used, float* spare)
      : LaneSlots(units, buffers, buffers, used, spare) {}
  BW_INLINE LaneSlots(Unit* const* units, const float* const* from, float* const* to, int used, float* spare) {
    fillLaneSlots(Slots, used, units, from, to, unit, in, out, spare);
  }
};

}  // namespace BW_LANES_ISA
