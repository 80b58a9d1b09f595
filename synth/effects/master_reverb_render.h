// Master reverb render over lanes: N combs side by side over N frames, allpasses N samples at once.
#pragma once
#include <cstdint>

#include "synth/effects/master_reverb.h"
#include "synth/fp_mode.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/voice/fast_math.h"

// The comb and allpass loops are unrolled where a wider width is built. A build of width 1 alone
// (the Windows size build) keeps them as loops: the same operations in the same order, some 450
// packed bytes less in the program, at the same speed.
#define BW_REVERB_PRAGMA(x) _Pragma(#x)
#if defined(BW_WIDTH_4) || defined(BW_WIDTH_8)
#define BW_REVERB_UNROLL(n) BW_REVERB_PRAGMA(GCC unroll n)
#else
#define BW_REVERB_UNROLL(n) BW_REVERB_PRAGMA(GCC unroll 1)
#endif

namespace BW_LANES_ISA {

// The reverb's three recursions, one sample of N lanes each. A comb: its damped state s
// follows the line's output m at gain g plus the input, and goes back into the line.
template <int N>
BW_INLINE F32<N> reverbComb(F32<N>& s, F32<N> damping, F32<N> g, F32<N> m, F32<N> input) {
  s = s + damping * ((g * m + input) - s);
  return s;
}

// An allpass around its line: y in, z the line's output; into is what goes into the line.
template <int N>
BW_INLINE F32<N> reverbAllpass(F32<N> y, F32<N> z, F32<N> gain, F32<N>& into) {
  into = y + gain * z;
  return z - gain * into;
}

// Each side's one-pole high-pass of the output, state h.
BW_INLINE float reverbHighpass(float& h, float coefficient, float x) {
  h = h + coefficient * (x - h);
  return x - h;
}

// ---- the lines and the lanes ----------------------------------------------------------------

// The lines of the eight combs: left combs 1 to 4, then right combs 1 to 4.
inline constexpr int kReverbCombLine[8] = {0, 1, 2, 3, 6, 7, 8, 9};

struct ReverbLineStarts {
  int32_t at[12];
};

constexpr ReverbLineStarts reverbLineStarts() {
  ReverbLineStarts s{};
  for (int i = 0, at = 0; i < 12; at += kReverbLineLengths[i++]) s.at[i] = at;
  return s;
}

inline constexpr ReverbLineStarts kReverbLineStart = reverbLineStarts();

// A line within a block: the oldest sample is at index.
struct ReverbLine {
  float* data;
  int32_t length;
  int32_t index;
};

// The next N samples of a line, oldest first.
template <int N>
BW_INLINE F32<N> reverbRead(const ReverbLine& l) {
  if (l.index + N <= l.length) return F32<N>::load(l.data + l.index);
  return gatherLanes<N>([&](int k) {
    const int32_t j = l.index + k;
    return l.data[j < l.length ? j : j - l.length];
  });
}

// Writes N samples in their place and advances the index past them.
template <int N>
BW_INLINE void reverbWriteAndAdvance(ReverbLine& l, F32<N> v) {
  if (l.index + N <= l.length) {
    v.store(l.data + l.index);
    l.index += N;
    if (l.index == l.length) l.index = 0;
  } else {
    scatterLanes<N>(v, N, [&](int k, float x) {
      const int32_t j = l.index + k;
      l.data[j < l.length ? j : j - l.length] = x;
    });
    l.index += N - l.length;
  }
}

// Frames i up to n, N at a time while N are left. The eight combs go N to a lane vector: each
// vector reads N samples of each of its lines and turns them so that a step takes one frame of
// every comb, runs its N frames and turns them back. The allpasses then take N samples at once
// (their lines are longer than eight, so no sample of the N is read after it is written), and
// each side's high-pass goes sample by sample. With more than one lane the high-pass of a
// group's output runs step by step beside the combs of the next group, so that the two
// recursions overlap; each still sees its values in order.
template <int N>
BW_INLINE void reverbFrames(MasterReverb& r, ReverbLine* line, const float* reverbBus, float* masterBus, int& i,
                            int n) {
  static_assert(8 % N == 0, "the combs fill whole lane vectors");
  constexpr int V = 8 / N;
  constexpr bool kOverlap = N > 1;
  const float inputGain = r.inputGain;
  const float hp = r.highpassCoefficient;
  const F32<N> damping(r.damping);
  const F32<N> ag[2] = {F32<N>(r.allpassGain[0]), F32<N>(r.allpassGain[1])};
  F32<N> g[V], s[V];
  U32<N> inverted[V];  // combs 2 and 4 take the input with inverted sign
  for (int v = 0; v < V; ++v) {
    g[v] = gatherLanes<N>([&](int l) { return r.combGain[(N * v + l) % 4]; });
    inverted[v] = gatherIntLanes<N>([&](int l) { return (N * v + l) % 2 == 1 ? 0x80000000u : 0u; });
    s[v] = F32<N>::load(r.combState + N * v);
  }
  float h[2] = {r.highpassState[0], r.highpassState[1]};
  // The allpass outputs of the group at frame pendingAt, replaced by the unit's output as the
  // high-pass takes them.
  float pending[2][N];
  int pendingAt = -1;
  auto highpassStep = [&](int t) BW_INLINE_LAMBDA {
    for (int side = 0; side < 2; ++side) pending[side][t] = reverbHighpass(h[side], hp, pending[side][t]);
  };
  auto addPending = [&]() BW_INLINE_LAMBDA {
    F32<N> left, right;
    loadPairs<N>(masterBus + 2 * pendingAt, left, right);
    storePairs<N>(masterBus + 2 * pendingAt, left + F32<N>::load(pending[0]), right + F32<N>::load(pending[1]));
  };
  for (; i + N <= n; i += N) {
    const F32<N> x = F32<N>::load(reverbBus + i) * inputGain + denormalOffset;
    float xs[N];
    x.store(xs);
    F32<N> m[V][N];
BW_REVERB_UNROLL(8)
    for (int v = 0; v < V; ++v) {
BW_REVERB_UNROLL(8)
      for (int k = 0; k < N; ++k) m[v][k] = reverbRead<N>(line[kReverbCombLine[N * v + k]]);
      transposeBlock<N>(m[v]);  // m[v][t]: frame t of each comb of the vector
    }
BW_REVERB_UNROLL(8)
    for (int t = 0; t < N; ++t) {
BW_REVERB_UNROLL(8)
      for (int v = 0; v < V; ++v) {
        // x + g z, or g z - x: the product plus the input of the lane's sign.
        const F32<N> input = floatsOf(bitsOf(F32<N>(xs[t])) ^ inverted[v]);
        m[v][t] = reverbComb(s[v], damping, g[v], m[v][t], input);
      }
      if (kOverlap && pendingAt >= 0) highpassStep(t);
    }
    if (kOverlap && pendingAt >= 0) addPending();
    F32<N> comb[8];  // comb c's N frames
BW_REVERB_UNROLL(8)
    for (int v = 0; v < V; ++v) {
      transposeBlock<N>(m[v]);  // m[v][k]: comb N v + k over the frames
BW_REVERB_UNROLL(8)
      for (int k = 0; k < N; ++k) {
        reverbWriteAndAdvance<N>(line[kReverbCombLine[N * v + k]], m[v][k]);
        comb[N * v + k] = m[v][k];
      }
    }
BW_REVERB_UNROLL(2)
    for (int side = 0; side < 2; ++side) {
      F32<N> y = comb[4 * side] + comb[4 * side + 1] + comb[4 * side + 2] + comb[4 * side + 3];
      for (int k = 0; k < 2; ++k) {
        ReverbLine& a = line[6 * side + 4 + k];
        F32<N> v;
        y = reverbAllpass(y, reverbRead<N>(a), ag[k], v);
        reverbWriteAndAdvance<N>(a, v);
      }
      y.store(pending[side]);
    }
    pendingAt = i;
    if constexpr (!kOverlap) {
      highpassStep(0);
      addPending();
    }
  }
  if (kOverlap && pendingAt >= 0) {
    for (int t = 0; t < N; ++t) highpassStep(t);
    addPending();
  }
  for (int v = 0; v < V; ++v) s[v].store(r.combState + N * v);
  r.highpassState[0] = h[0];
  r.highpassState[1] = h[1];
}

// The block's work, kept out of line so that no float work moves across the underflow flag
// accesses around it.
template <int N>
[[gnu::noinline]] void masterReverbBlock(MasterReverb& r, const float* reverbBus, float* masterBus, int frameCount) {
  ReverbLine line[12];
  for (int k = 0; k < 12; ++k) line[k] = ReverbLine{r.lines + kReverbLineStart.at[k], kReverbLineLengths[k], r.lineIndex[k]};
  int i = 0;
  if constexpr (N > 1) reverbFrames<N>(r, line, reverbBus, masterBus, i, frameCount);
  reverbFrames<1>(r, line, reverbBus, masterBus, i, frameCount);
  for (int k = 0; k < 12; ++k) r.lineIndex[k] = line[k].index;
}

// Reads reverbBus, adds into masterBus; resets after a block that underflowed.
template <int W>
void masterReverbProcess(MasterReverb& r, const float* reverbBus, float* masterBus, int frameCount) {
  constexpr int N = W == 1 ? 1 : (W >= 8 ? 8 : 4);
  fpClearUnderflow();
  masterReverbBlock<N>(r, reverbBus, masterBus, frameCount);
  // A tail that reached the subnormal range is wiped at once rather than flushed value by value.
  if (fpUnderflowRaised()) masterReverbResetState(r);
}

}  // namespace BW_LANES_ISA

#undef BW_REVERB_UNROLL
#undef BW_REVERB_PRAGMA
