// Modulated delay: stereo feedback delay swept by a triangle LFO (chorus, flanger, echo).
#include "synth/effects/mod_delay.h"

#include <emmintrin.h>

#include <cmath>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr float kLfoIncrementBase = 1973915.5f;  // 20.268 Hz at the top of the rate range
constexpr float kFractionScale = 1.0f / 8388608.0f;

// Reads one tap: the triangle of phase p swept by depth, plus the base delay. tapOffset is 1
// on the right side and 0 on the left, whose delay is one sample shorter.
inline float readTap(const float* buffer, int32_t mask, int32_t w, uint32_t p, uint32_t depth,
                     int32_t base, int32_t tapOffset) {
  uint32_t t = p * 2u;
  if (p & 0x80000000u) t = ~t;
  uint64_t product = static_cast<uint64_t>(t) * depth;
  uint32_t sweep = static_cast<uint32_t>(product >> 32);
  uint32_t fraction = static_cast<uint32_t>(product);
  int32_t d = static_cast<int32_t>(sweep) + base;
  int32_t j = (w - d - tapOffset) & mask;
  float r0 = buffer[j];
  float r1 = buffer[(j + 1) & mask];
  float u = 1.0f - static_cast<float>(fraction >> 9) * kFractionScale;
  return r0 + u * (r1 - r0);
}

// At feedback +1 or -1 the loop is lossless and sums its input for ever; loops chained through
// the aux buses then grow without bound. There what the line stores is held within 2^20 (120 dB
// above full scale), far beyond anything music reaches, so the sound is otherwise unchanged.
// The choice is made once per block: the loops below are built with and without the hold.
constexpr float kLosslessHold = 1048576.0f;
inline bool isLossless(float feedback) { return feedback == 1.0f || feedback == -1.0f; }
template <bool Hold>
inline float holdLoop(float x) {
  if (!Hold) return x;
  return x > kLosslessHold ? kLosslessHold : (x < -kLosslessHold ? -kLosslessHold : x);
}

// The interpolated taps of four consecutive frames from phase p on, by readTap's steps: the
// sweeps from the 64-bit products of the triangle and the depth, the two reads of each tap
// one at a time. w is the write index of the first frame.
inline __m128 readFourTaps(const float* buffer, int32_t mask, int32_t w, uint32_t p, uint32_t increment,
                           uint32_t depth, int32_t base, int32_t tapOffset) {
  const __m128i phases = _mm_set_epi32(static_cast<int32_t>(p + 3u * increment), static_cast<int32_t>(p + 2u * increment),
                                       static_cast<int32_t>(p + increment), static_cast<int32_t>(p));
  // t = 2p, inverted in the second half of the cycle.
  const __m128i t = _mm_xor_si128(_mm_slli_epi32(phases, 1), _mm_srai_epi32(phases, 31));
  const __m128i dv = _mm_set1_epi32(static_cast<int32_t>(depth));
  const __m128i even = _mm_mul_epu32(t, dv);                       // frames 0 and 2
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(t, 32), dv);    // frames 1 and 3
  // Low words (fractions) and high words (sweeps) back in frame order.
  const __m128i lowWords = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
  const __m128i highWords = _mm_unpackhi_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                               _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
  alignas(16) int32_t sweep[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sweep), highWords);
  alignas(16) float r0[4], r1[4];
  for (int k = 0; k < 4; ++k) {
    const int32_t j = (w + k - (sweep[k] + base) - tapOffset) & mask;
    r0[k] = buffer[j];
    r1[k] = buffer[(j + 1) & mask];
  }
  const __m128 fraction = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(lowWords, 9)), _mm_set1_ps(kFractionScale));
  const __m128 u = _mm_sub_ps(_mm_set1_ps(1.0f), fraction);
  const __m128 a = _mm_load_ps(r0);
  return _mm_add_ps(a, _mm_mul_ps(u, _mm_sub_ps(_mm_load_ps(r1), a)));
}

// Writes four consecutive samples from index w on.
template <bool Hold>
inline void writeFour(float* buffer, int32_t mask, int32_t w, __m128 v) {
  if (Hold) v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kLosslessHold)), _mm_set1_ps(kLosslessHold));
  if (w + 4 <= mask + 1) {
    _mm_storeu_ps(buffer + w, v);
  } else {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    for (int k = 0; k < 4; ++k) buffer[(w + k) & mask] = t[k];
  }
}

}  // namespace

void modDelayReset(ModDelay& d) {
  d.writeIndex = 0;
  d.phase = 0;
  for (int32_t i = 0; i <= d.mask; ++i) {
    d.bufferLeft[i] = 0.0f;
    d.bufferRight[i] = 0.0f;
  }
}

void modDelaySetParameters(ModDelay& d, const float* q, const RateConstants& rate) {
  d.mix = (q[0] - 64.0f) / 128.0f * 2.0f;
  d.dry = 1.0f - std::fabs(d.mix);
  d.feedback = (q[1] - 64.0f) / 128.0f * 2.0f;
  float scale = static_cast<float>(d.mask - 1023) / 128.0f;
  d.delayLeft = roundToInt(q[2] * scale);
  d.delayRight = roundToInt(q[3] * scale);
  d.increment = roundToU32Mod(exp2Range10(q[4] / 128.0f) * kLfoIncrementBase * rate.rateRatio);
  d.depth = static_cast<uint32_t>(roundToInt(q[5] / 128.0f * 1023.0f));
  d.phaseOffset = static_cast<uint32_t>(roundToInt64((q[6] - 64.0f) / 128.0f * 2147483648.0f)) * 2u;
}

namespace {

template <bool Hold>
void processStereoInPlace(ModDelay& d, float* frames, int frameCount) {
  float* left = d.bufferLeft;
  float* right = d.bufferRight;
  const int32_t mask = d.mask;
  const uint32_t increment = d.increment, offset = d.phaseOffset, depth = d.depth;
  const int32_t baseLeft = d.delayLeft, baseRight = d.delayRight;
  const float dry = d.dry, mix = d.mix, feedback = d.feedback;
  int32_t w = d.writeIndex;
  uint32_t phase = d.phase;
  int i = 0;
  // Four frames at a time when no tap of a frame can read what an earlier one of the four
  // writes: every delay is at least five samples (a tap reads up to one sample past it).
  if (baseLeft >= 5 && baseRight >= 5) {
    const __m128 e = _mm_set1_ps(denormalOffset);
    const __m128 dryv = _mm_set1_ps(dry), mixv = _mm_set1_ps(mix), feedbackv = _mm_set1_ps(feedback);
    for (; i + 4 <= frameCount; i += 4) {
      const __m128 f0 = _mm_loadu_ps(frames + 2 * i), f1 = _mm_loadu_ps(frames + 2 * i + 4);
      const __m128 a = _mm_add_ps(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)), e);  // right
      const __m128 b = _mm_add_ps(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)), e);  // left
      const __m128 delayedRight = readFourTaps(right, mask, w, phase + offset, increment, depth, baseRight, 1);
      const __m128 outRight = _mm_add_ps(_mm_mul_ps(a, dryv), _mm_mul_ps(delayedRight, mixv));
      writeFour<Hold>(right, mask, w, _mm_add_ps(a, _mm_mul_ps(delayedRight, feedbackv)));
      const __m128 delayedLeft = readFourTaps(left, mask, w, phase, increment, depth, baseLeft, 0);
      const __m128 outLeft = _mm_add_ps(_mm_mul_ps(b, dryv), _mm_mul_ps(delayedLeft, mixv));
      writeFour<Hold>(left, mask, w, _mm_add_ps(b, _mm_mul_ps(delayedLeft, feedbackv)));
      _mm_storeu_ps(frames + 2 * i, _mm_unpacklo_ps(outLeft, outRight));
      _mm_storeu_ps(frames + 2 * i + 4, _mm_unpackhi_ps(outLeft, outRight));
      phase += 4u * increment;
      w = (w + 4) & mask;
    }
  }
  for (; i < frameCount; ++i) {
    float a = frames[2 * i + 1] + denormalOffset;
    float b = frames[2 * i] + denormalOffset;
    float delayed = readTap(right, mask, w, phase + offset, depth, baseRight, 1);
    frames[2 * i + 1] = a * dry + delayed * mix;
    right[w] = holdLoop<Hold>(a + delayed * feedback);
    delayed = readTap(left, mask, w, phase, depth, baseLeft, 0);
    frames[2 * i] = b * dry + delayed * mix;
    left[w] = holdLoop<Hold>(b + delayed * feedback);
    phase += increment;
    w = (w + 1) & mask;
  }
  d.writeIndex = w;
  d.phase = phase;
}

template <bool Hold>
void processMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput, int frameCount) {
  float* left = d.bufferLeft;
  float* right = d.bufferRight;
  const int32_t mask = d.mask;
  const uint32_t increment = d.increment, offset = d.phaseOffset, depth = d.depth;
  const int32_t baseLeft = d.delayLeft, baseRight = d.delayRight;
  const float mix = d.mix, feedback = d.feedback;
  const float dry = 0.0f;  // no dry path on the send
  int32_t w = d.writeIndex;
  uint32_t phase = d.phase;
  for (int i = 0; i < frameCount; ++i) {
    float a = monoInput[i] + denormalOffset;
    float delayed = readTap(right, mask, w, phase + offset, depth, baseRight, 1);
    stereoOutput[2 * i + 1] += a * dry + delayed * mix;
    right[w] = holdLoop<Hold>(a + delayed * feedback);
    delayed = readTap(left, mask, w, phase, depth, baseLeft, 0);
    stereoOutput[2 * i] += a * dry + delayed * mix;
    left[w] = holdLoop<Hold>(a + delayed * feedback);
    phase += increment;
    w = (w + 1) & mask;
  }
  d.writeIndex = w;
  d.phase = phase;
}

}  // namespace

void modDelayProcessStereoInPlace(ModDelay& d, float* frames, int frameCount) {
  if (d.mix == 0.0f) return;
  if (isLossless(d.feedback)) processStereoInPlace<true>(d, frames, frameCount);
  else processStereoInPlace<false>(d, frames, frameCount);
}

void modDelayProcessMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput,
                             int frameCount) {
  if (d.mix == 0.0f) return;
  if (isLossless(d.feedback)) processMonoSend<true>(d, monoInput, stereoOutput, frameCount);
  else processMonoSend<false>(d, monoInput, stereoOutput, frameCount);
}
