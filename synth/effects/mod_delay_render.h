// Modulated delay render over lanes: N consecutive frames side by side.
#pragma once
#include <cstdint>
#include <type_traits>

#include "synth/effects/mod_delay.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/voice/fast_math.h"

namespace BW_LANES_ISA {

inline constexpr float kModDelayFractionScale = 1.0f / 8388608.0f;

// At feedback +1 or -1 the loop is lossless and sums its input for ever; loops chained through
// the aux buses then grow without bound. There what the line stores is held within 2^20 (120 dB
// above full scale), far beyond anything music reaches, so the sound is otherwise unchanged.
// The choice is made once per block: the loops below are built with and without the hold, or
// at one lane take it as a value, in one loop.
inline constexpr float kLosslessHold = 1048576.0f;
inline bool modDelayIsLossless(float feedback) { return feedback == 1.0f || feedback == -1.0f; }

// 0, 1, ..., N - 1.
template <int N>
BW_INLINE U32<N> frameOffsets() {
  return gatherIntLanes<N>([](int l) { return static_cast<uint32_t>(l); });
}

// The taps of N consecutive frames, frame l at phase p[l] and write index w + l: the triangle
// of the phase swept by depth (the high word of the 64-bit product the whole samples, the low
// word the fraction), plus the base delay, read between two samples. tapOffset is 1 on the
// right side and 0 on the left, whose delay is one sample shorter.
template <int N>
BW_INLINE F32<N> modDelayTaps(const float* buffer, int32_t mask, int32_t w, U32<N> p, uint32_t depth, int32_t base,
                              int32_t tapOffset) {
  const U32<N> t = shiftLeft<1>(p) ^ shiftRightSigned<31>(p);  // 2p, inverted in the second half
  U32<N> sweep, fraction;
  mulWide(t, U32<N>(depth), sweep, fraction);
  // (w + l - (sweep + base) - tapOffset) AND mask, modulo 2^32.
  const U32<N> j = ((frameOffsets<N>() + static_cast<uint32_t>(w - base - tapOffset)) - sweep) & static_cast<uint32_t>(mask);
  const F32<N> u = 1.0f - toFloat(shiftRight<9>(fraction)) * kModDelayFractionScale;
  uint32_t at[N];
  j.store(at);
  if constexpr ((N == 8 || N == 4) && kNativeWidth == 8) {
    // The taps of consecutive frames lie a sample apart while the sweep moves slowly: where
    // every tap is within the N samples from the first frame's on, and the ring does not
    // wrap within them or the one after, two loads and picks read the same samples.
    const uint32_t first = at[0];
    const U32<N> d = j - U32<N>(first);
    if (first + N <= static_cast<uint32_t>(mask) && allOf(below(d, U32<N>(N)))) {
      const F32<N> r0 = pickLanes(buffer + first, d);
      const F32<N> r1 = pickLanes(buffer + first + 1, d);
      return r0 + u * (r1 - r0);
    }
  }
  const F32<N> r0 = gatherLanes<N>([&](int l) { return buffer[at[l]]; });
  const F32<N> r1 = gatherLanes<N>([&](int l) { return buffer[(at[l] + 1u) & static_cast<uint32_t>(mask)]; });
  return r0 + u * (r1 - r0);
}

// Writes N consecutive samples from index w on, held within the lossless bound when hold is set
// (x > bound ? bound : (x < -bound ? -bound : x), NaN passing as it is).
template <int N>
BW_INLINE void modDelayWrite(float* buffer, int32_t mask, int32_t w, F32<N> v, bool hold) {
  if (hold) v = minOf(F32<N>(kLosslessHold), maxOf(F32<N>(-kLosslessHold), v));
  if (N == 1 || w + N <= mask + 1) {
    v.store(buffer + w);
  } else {
    scatterLanes<N>(v, N, [&](int l, float x) { buffer[(w + l) & mask] = x; });
  }
}

// Frames i up to n (while N of them are left) N at a time, from write index w and phase on.
// mono reads one input per frame for both sides and adds into out (the send form); otherwise in
// and out are the same interleaved frames, processed in place. hold and mono are bool constants
// (std::bool_constant) for a loop of their own, or plain bools chosen at run time. N frames go
// together only when no tap of a frame can read what an earlier frame of the group writes (see
// modDelayGroupFits).
template <int N, class Hold, class Mono>
BW_INLINE void modDelayFrames(const ModDelay& d, const float* in, float* out, float dry, int& i, int n,
                              int32_t& w, uint32_t& phase, Hold hold, Mono mono) {
  float* left = d.bufferLeft;
  float* right = d.bufferRight;
  const int32_t mask = d.mask;
  const uint32_t increment = d.increment, offset = d.phaseOffset, depth = d.depth;
  const int32_t baseLeft = d.delayLeft, baseRight = d.delayRight;
  const float mix = d.mix, feedback = d.feedback;
  const U32<N> steps = frameOffsets<N>() * increment;
  for (; i + N <= n; i += N) {
    F32<N> a, b;  // right and left inputs
    if (mono) {
      a = F32<N>::load(in + i) + denormalOffset;
      b = a;
    } else {
      F32<N> l, r;
      loadPairs<N>(in + 2 * i, l, r);
      a = r + denormalOffset;
      b = l + denormalOffset;
    }
    const U32<N> p = steps + phase;
    const F32<N> delayedRight = modDelayTaps<N>(right, mask, w, p + offset, depth, baseRight, 1);
    const F32<N> outRight = a * dry + delayedRight * mix;
    modDelayWrite<N>(right, mask, w, a + delayedRight * feedback, hold);
    const F32<N> delayedLeft = modDelayTaps<N>(left, mask, w, p, depth, baseLeft, 0);
    const F32<N> outLeft = b * dry + delayedLeft * mix;
    modDelayWrite<N>(left, mask, w, b + delayedLeft * feedback, hold);
    if (mono) {
      F32<N> l, r;
      loadPairs<N>(out + 2 * i, l, r);
      storePairs<N>(out + 2 * i, l + outLeft, r + outRight);
    } else {
      storePairs<N>(out + 2 * i, outLeft, outRight);
    }
    phase += static_cast<uint32_t>(N) * increment;
    w = (w + N) & mask;
  }
}

// Whether groups of N frames read only what frame-by-frame processing reads: a tap of frame k
// reads the samples D and D - 1 before the frame's own slot, with D from the base delay up to
// the base plus the depth (plus one on the right), so every D must be above N (nothing written
// by the k earlier frames of the group) and at most the ring's length (no wrap onto them from
// the other side).
template <int N>
inline bool modDelayGroupFits(const ModDelay& d) {
  const int64_t shortest = d.delayLeft < d.delayRight ? d.delayLeft : d.delayRight;
  const int64_t longest = d.delayLeft < d.delayRight ? d.delayRight : d.delayLeft;
  return shortest >= N + 1 && longest + static_cast<int64_t>(d.depth) <= static_cast<int64_t>(d.mask);
}

// Eight frames at a time at widths 4 and 8 where the delays allow (two blocks of four overlap
// their reads better than one), else four, and the rest one by one.
template <int W, class Hold, class Mono>
void modDelayBlock(ModDelay& d, const float* in, float* out, float dry, int n, Hold hold, Mono mono) {
  int32_t w = d.writeIndex;
  uint32_t phase = d.phase;
  int i = 0;
  if constexpr (W >= 4) {
    if (modDelayGroupFits<8>(d)) modDelayFrames<8>(d, in, out, dry, i, n, w, phase, hold, mono);
    if (modDelayGroupFits<4>(d)) modDelayFrames<4>(d, in, out, dry, i, n, w, phase, hold, mono);
  }
  modDelayFrames<1>(d, in, out, dry, i, n, w, phase, hold, mono);
  d.writeIndex = w;
  d.phase = phase;
}

// The block with or without the lossless hold: a loop for each above one lane, one loop for
// both forms (channel and send) at one lane.
template <int W, bool Mono>
BW_INLINE void modDelayRun(ModDelay& d, const float* in, float* out, float dry, int n) {
  const bool hold = modDelayIsLossless(d.feedback);
  if constexpr (W == 1) {
    modDelayBlock<W>(d, in, out, dry, n, hold, Mono);
  } else if (hold) {
    modDelayBlock<W>(d, in, out, dry, n, std::true_type{}, std::bool_constant<Mono>{});
  } else {
    modDelayBlock<W>(d, in, out, dry, n, std::false_type{}, std::bool_constant<Mono>{});
  }
}

// The channel form: interleaved frames in place, with the dry path.
template <int W>
void modDelayProcessStereoInPlace(ModDelay& d, float* frames, int frameCount) {
  if (d.mix == 0.0f) return;
  modDelayRun<W, false>(d, frames, frames, d.dry, frameCount);
}

// The master form: a mono input, both sides added into stereoOutput, no dry path.
template <int W>
void modDelayProcessMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput, int frameCount) {
  if (d.mix == 0.0f) return;
  modDelayRun<W, true>(d, monoInput, stereoOutput, 0.0f, frameCount);
}

}  // namespace BW_LANES_ISA
