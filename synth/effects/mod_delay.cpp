// Modulated delay: stereo feedback delay swept by a triangle LFO (chorus, flanger, echo).
#include "synth/effects/mod_delay.h"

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
constexpr float kLosslessHold = 1048576.0f;
inline float holdLoop(float x, bool lossless) {
  if (!lossless) return x;
  return x > kLosslessHold ? kLosslessHold : (x < -kLosslessHold ? -kLosslessHold : x);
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

void modDelaySetParameters(ModDelay& d, const float* q) {
  d.mix = (q[0] - 64.0f) / 128.0f * 2.0f;
  d.dry = 1.0f - std::fabs(d.mix);
  d.feedback = (q[1] - 64.0f) / 128.0f * 2.0f;
  float scale = static_cast<float>(d.mask - 1023) / 128.0f;
  d.delayLeft = roundToInt(q[2] * scale);
  d.delayRight = roundToInt(q[3] * scale);
  d.increment = roundToU32Mod(exp2Range10(q[4] / 128.0f) * kLfoIncrementBase * gRate.rateRatio);
  d.depth = static_cast<uint32_t>(roundToInt(q[5] / 128.0f * 1023.0f));
  d.phaseOffset = static_cast<uint32_t>(roundToInt64((q[6] - 64.0f) / 128.0f * 2147483648.0f)) * 2u;
}

void modDelayProcessStereoInPlace(ModDelay& d, float* frames, int frameCount) {
  if (d.mix == 0.0f) return;
  float* left = d.bufferLeft;
  float* right = d.bufferRight;
  const int32_t mask = d.mask;
  const uint32_t increment = d.increment, offset = d.phaseOffset, depth = d.depth;
  const int32_t baseLeft = d.delayLeft, baseRight = d.delayRight;
  const float dry = d.dry, mix = d.mix, feedback = d.feedback;
  const bool lossless = feedback == 1.0f || feedback == -1.0f;
  int32_t w = d.writeIndex;
  uint32_t phase = d.phase;
  for (int i = 0; i < frameCount; ++i) {
    float a = frames[2 * i + 1] + denormalOffset;
    float b = frames[2 * i] + denormalOffset;
    float delayed = readTap(right, mask, w, phase + offset, depth, baseRight, 1);
    frames[2 * i + 1] = a * dry + delayed * mix;
    right[w] = holdLoop(a + delayed * feedback, lossless);
    delayed = readTap(left, mask, w, phase, depth, baseLeft, 0);
    frames[2 * i] = b * dry + delayed * mix;
    left[w] = holdLoop(b + delayed * feedback, lossless);
    phase += increment;
    w = (w + 1) & mask;
  }
  d.writeIndex = w;
  d.phase = phase;
}

void modDelayProcessMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput,
                             int frameCount) {
  if (d.mix == 0.0f) return;
  float* left = d.bufferLeft;
  float* right = d.bufferRight;
  const int32_t mask = d.mask;
  const uint32_t increment = d.increment, offset = d.phaseOffset, depth = d.depth;
  const int32_t baseLeft = d.delayLeft, baseRight = d.delayRight;
  const float mix = d.mix, feedback = d.feedback;
  const bool lossless = feedback == 1.0f || feedback == -1.0f;
  const float dry = 0.0f;  // no dry path on the send
  int32_t w = d.writeIndex;
  uint32_t phase = d.phase;
  for (int i = 0; i < frameCount; ++i) {
    float a = monoInput[i] + denormalOffset;
    float delayed = readTap(right, mask, w, phase + offset, depth, baseRight, 1);
    stereoOutput[2 * i + 1] += a * dry + delayed * mix;
    right[w] = holdLoop(a + delayed * feedback, lossless);
    delayed = readTap(left, mask, w, phase, depth, baseLeft, 0);
    stereoOutput[2 * i] += a * dry + delayed * mix;
    left[w] = holdLoop(a + delayed * feedback, lossless);
    phase += increment;
    w = (w + 1) & mask;
  }
  d.writeIndex = w;
  d.phase = phase;
}
