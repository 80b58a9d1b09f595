// Compressor: feed-forward compressor/limiter with look-ahead and four detectors.
#include "synth/effects/compressor.h"

#include <cmath>
#include <cstring>

#include "synth/voice/fast_math.h"

namespace {

constexpr float kPeakDecay = 0.9998f;
constexpr float kRmsScale = 0.011048543f;  // 1 / sqrt(8192)
constexpr float kLookaheadPerUnit = 44.1f;  // does not follow the sample rate
constexpr int kMaxLookahead = kLookaheadFrames - 1;

// The running sums may round a hair below zero when a loud passage leaves the window.
inline float rootOfSum(float sum) { return std::sqrt(sum > 0.0f ? sum : 0.0f); }

void detectLinkedPeak(Compressor& c, const float* x, float* det, int n) {
  float peak = c.peakLeft;
  const float inv = c.invThreshold;
  for (int i = 0; i < n; ++i) {
    float m = (x[2 * i] + x[2 * i + 1]) * 0.5f;
    float a = std::fabs(m);
    float decayed = peak * kPeakDecay + denormalOffset;
    peak = a > decayed ? a : decayed;
    float d = peak * inv;
    det[2 * i] = d;
    det[2 * i + 1] = d;
  }
  c.peakLeft = peak;
}

void detectLinkedRms(Compressor& c, const float* x, float* det, int n) {
  float* history = &c.rmsHistory[0][0];  // the linked window uses the first 8192 floats
  float sum = c.rmsSumLeft;
  int index = c.rmsIndex;
  const float inv = c.invThreshold;
  for (int i = 0; i < n; ++i) {
    float m = (x[2 * i] + x[2 * i + 1]) * 0.5f + denormalOffset;
    float q = m * m;
    sum = (sum - history[index]) + q;
    history[index] = q;
    float d = rootOfSum(sum) * kRmsScale * inv;
    det[2 * i] = d;
    det[2 * i + 1] = d;
    index = (index + 1) & (kRmsWindow - 1);
  }
  c.rmsSumLeft = sum;
  c.rmsIndex = index;
}

void detectSplitPeak(Compressor& c, const float* x, float* det, int n) {
  float peakL = c.peakLeft;
  float peakR = c.peakRight;
  const float inv = c.invThreshold;
  for (int i = 0; i < n; ++i) {
    float a = std::fabs(x[2 * i]);
    float decayed = peakL * kPeakDecay + denormalOffset;
    peakL = a > decayed ? a : decayed;
    det[2 * i] = peakL * inv;
    a = std::fabs(x[2 * i + 1]);
    decayed = peakR * kPeakDecay + denormalOffset;
    peakR = a > decayed ? a : decayed;
    det[2 * i + 1] = peakR * inv;
  }
  c.peakLeft = peakL;
  c.peakRight = peakR;
}

void detectSplitRms(Compressor& c, const float* x, float* det, int n) {
  float sumL = c.rmsSumLeft;
  float sumR = c.rmsSumRight;
  int index = c.rmsIndex;
  const float inv = c.invThreshold;
  for (int i = 0; i < n; ++i) {
    float l = x[2 * i];
    float r = x[2 * i + 1];
    // The offset goes into the running sum itself; the history keeps the plain square.
    sumL = ((sumL - c.rmsHistory[index][0]) + denormalOffset) + l * l;
    c.rmsHistory[index][0] = l * l;
    det[2 * i] = rootOfSum(sumL) * kRmsScale * inv;
    sumR = ((sumR - c.rmsHistory[index][1]) + denormalOffset) + r * r;
    c.rmsHistory[index][1] = r * r;
    det[2 * i + 1] = rootOfSum(sumR) * kRmsScale * inv;
    index = (index + 1) & (kRmsWindow - 1);
  }
  c.rmsSumLeft = sumL;
  c.rmsSumRight = sumR;
  c.rmsIndex = index;
}

// One side of the gain computer and the look-ahead line; returns the index after the block.
int applyGain(Compressor& c, float* x, const float* det, int n, int side, float& envelope) {
  int k = c.lookaheadIndex;
  const int length = c.lookaheadLength;
  const float inv = c.invThreshold;
  const float ratio = c.ratio;
  const float attack = c.attack;
  const float release = c.release;
  const float gain = c.outputGain;
  float env = envelope;
  for (int i = 0; i < n; ++i) {
    float* s = &x[2 * i + side];
    float delayed = c.lookahead[k][side];
    c.lookahead[k][side] = *s * inv;
    ++k;
    if (k > length) k = 0;
    float d = det[2 * i + side];
    float target = d < 1.0f ? 1.0f : 1.0f / ((d - 1.0f) * ratio + 1.0f);
    float coefficient = target < env ? attack : release;
    env = env + coefficient * (target - env);
    *s = delayed * gain * env;
  }
  envelope = env;
  return k;
}

}  // namespace

void compressorInit(Compressor& c) {
  std::memset(&c, 0, sizeof c);
  c.mode = 2;
}

void compressorSetParameters(Compressor& c, const float* p) {
  int32_t mode = static_cast<int32_t>(
      static_cast<uint32_t>((roundToInt(p[0]) - 1) & 5) +
      2u * static_cast<uint32_t>(roundToInt(p[1])));
  if (mode != c.previousMode) {
    c.previousMode = mode;
    c.peakLeft = 0.0f;
    c.peakRight = 0.0f;
    c.rmsSumLeft = 0.0f;
    c.rmsSumRight = 0.0f;
    std::memset(c.rmsHistory, 0, sizeof c.rmsHistory);
    c.envelopeLeft = 1.0f;
    c.envelopeRight = 1.0f;
  }
  c.mode = mode;

  // Raw patch bytes can ask for more than the line holds; the longest look-ahead is kept.
  int32_t length = roundToInt(p[3] * kLookaheadPerUnit);
  if (length < 0) length = 0;
  if (length > kMaxLookahead) length = kMaxLookahead;
  c.lookaheadLength = length;

  float threshold = 8.0f * exp2Range10(p[4] * 0.0078125f);
  c.invThreshold = 1.0f / threshold;
  float makeUp = roundToInt(p[2]) != 0 ? 1.0f : threshold;
  c.outputGain = exp2((p[8] - 64.0f) / 16.0f) * makeUp;
  c.ratio = p[5] / 128.0f;
  c.attack = exp2(-12.0f * p[6] / 128.0f);
  c.release = exp2(-16.0f * p[7] / 128.0f);
}

void compressorProcess(Compressor& c, float* frames, int frameCount, float* detection) {
  if (c.mode & 4) return;
  switch (c.mode & 3) {
    case 0: detectLinkedPeak(c, frames, detection, frameCount); break;
    case 1: detectLinkedRms(c, frames, detection, frameCount); break;
    case 2: detectSplitPeak(c, frames, detection, frameCount); break;
    default: detectSplitRms(c, frames, detection, frameCount); break;
  }
  applyGain(c, frames, detection, frameCount, 0, c.envelopeLeft);
  c.lookaheadIndex = applyGain(c, frames, detection, frameCount, 1, c.envelopeRight);
}
