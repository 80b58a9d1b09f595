// Compressor: feed-forward compressor/limiter with look-ahead and four detectors.
#include "synth/effects/compressor.h"

#include <cmath>
#include <cstring>

#include "synth/lanes_isa.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr float kPeakDecay = 0.9998f;  // per frame; the level meters fall by 0.9999
constexpr float kRmsScale = 0.011048543f;  // 1 / sqrt(8192)
constexpr float kLookaheadPerUnit = 44.1f;  // does not follow the sample rate
constexpr int kMaxLookahead = kLookaheadFrames - 1;

// The running sums may round a hair below zero when a loud passage leaves the window.
inline float rootOfSum(float sum) { return std::sqrt(sum > 0.0f ? sum : 0.0f); }

// The four detectors, a frame at a time: each gives the level of both sides over the
// threshold from the frame's input.
struct LinkedPeak {
  static constexpr bool kAhead = false;
  Compressor& c;
  const float inv = c.invThreshold;
  float peak = c.peakLeft;
  void step(float l, float r, float& dl, float& dr) {
    float m = (l + r) * 0.5f;
    float a = std::fabs(m);
    float decayed = peak * kPeakDecay + denormalOffset;
    peak = a > decayed ? a : decayed;
    dl = dr = peak * inv;
  }
  void keep() { c.peakLeft = peak; }
};

struct LinkedRms {
  static constexpr bool kAhead = true;
  Compressor& c;
  const float inv = c.invThreshold;
  float* history = &c.rmsHistory[0][0];  // the linked window uses the first 8192 floats
  float sum = c.rmsSumLeft;
  int index = c.rmsIndex;
  void step(float l, float r, float& dl, float& dr) {
    float m = (l + r) * 0.5f + denormalOffset;
    float q = m * m;
    sum = (sum - history[index]) + q;
    history[index] = q;
    dl = dr = rootOfSum(sum) * kRmsScale * inv;
    index = (index + 1) & (kRmsWindow - 1);
  }
  void keep() {
    c.rmsSumLeft = sum;
    c.rmsIndex = index;
  }
};

struct SplitPeak {
  static constexpr bool kAhead = false;
  Compressor& c;
  const float inv = c.invThreshold;
  float peakL = c.peakLeft, peakR = c.peakRight;
  void step(float l, float r, float& dl, float& dr) {
    float a = std::fabs(l);
    float decayed = peakL * kPeakDecay + denormalOffset;
    peakL = a > decayed ? a : decayed;
    dl = peakL * inv;
    a = std::fabs(r);
    decayed = peakR * kPeakDecay + denormalOffset;
    peakR = a > decayed ? a : decayed;
    dr = peakR * inv;
  }
  void keep() {
    c.peakLeft = peakL;
    c.peakRight = peakR;
  }
};

struct SplitRms {
  static constexpr bool kAhead = true;
  Compressor& c;
  const float inv = c.invThreshold;
  float (*history)[2] = c.rmsHistory;
  float sumL = c.rmsSumLeft, sumR = c.rmsSumRight;
  int index = c.rmsIndex;
  void step(float l, float r, float& dl, float& dr) {
    // The offset goes into the running sum itself; the history keeps the plain square.
    sumL = ((sumL - history[index][0]) + denormalOffset) + l * l;
    history[index][0] = l * l;
    dl = rootOfSum(sumL) * kRmsScale * inv;
    sumR = ((sumR - history[index][1]) + denormalOffset) + r * r;
    history[index][1] = r * r;
    dr = rootOfSum(sumR) * kRmsScale * inv;
    index = (index + 1) & (kRmsWindow - 1);
  }
  void keep() {
    c.rmsSumLeft = sumL;
    c.rmsSumRight = sumR;
    c.rmsIndex = index;
  }
};

// The size build (-Os) keeps one copy of the gain computer for all four detectors.
#if defined(__OPTIMIZE_SIZE__)
constexpr bool kOneGainPass = true;
#else
constexpr bool kOneGainPass = false;
#endif

// The gain computer and the look-ahead line of frame f: each side's gain is its own recursion
// from the same stored line index, as a pass of each side over the block would run it; taken
// together the processor overlaps them.
struct GainPass {
  float (*lookahead)[2];
  int k, length;
  float inv, ratio, attack, release, gain;
  float env[2];
  explicit GainPass(const Compressor& c)
      : lookahead(const_cast<float (*)[2]>(c.lookahead)), k(c.lookaheadIndex), length(c.lookaheadLength),
        inv(c.invThreshold), ratio(c.ratio), attack(c.attack), release(c.release), gain(c.outputGain),
        env{c.envelopeLeft, c.envelopeRight} {}
  BW_INLINE void step(float* f, const float* det) {
    float* line = lookahead[k];
    for (int side = 0; side < 2; ++side) {
      float* s = &f[side];
      float delayed = line[side];
      line[side] = *s * inv;
      float d = det[side];
      float target = d < 1.0f ? 1.0f : 1.0f / ((d - 1.0f) * ratio + 1.0f);
      float coefficient = target < env[side] ? attack : release;
      env[side] = env[side] + coefficient * (target - env[side]);
      *s = delayed * gain * env[side];
    }
    ++k;
    if (k > length) k = 0;
  }
  void keep(Compressor& c) const {
    c.envelopeLeft = env[0];
    c.envelopeRight = env[1];
    c.lookaheadIndex = k;
  }
};

[[gnu::noinline]] void gainFrames(GainPass& g, float* x, const float (*det)[2], int n) {
  for (int i = 0; i < n; ++i) g.step(x + 2 * i, det[i]);
}

// Detection, then the gains. The detector sees each frame before the gain replaces it. The
// peak detectors go frame by frame beside the gains; the RMS ones, whose window stores would
// hold up the gains' loads, run over a chunk of frames first (as all of them do in the size
// build).
template <class Detector>
void compress(Compressor& c, GainPass& shared, float* x, int n) {
  Detector detector{c};
  // A copy of its own keeps the gains' state in registers (the size build works on the one).
  GainPass local = shared;
  GainPass& g = kOneGainPass ? shared : local;
  if constexpr (Detector::kAhead || kOneGainPass) {
    constexpr int kChunk = 128;
    float det[kChunk][2];
    for (int at = 0; at < n; at += kChunk) {
      const int m = n - at < kChunk ? n - at : kChunk;
      float* f = x + 2 * at;
      for (int i = 0; i < m; ++i) detector.step(f[2 * i], f[2 * i + 1], det[i][0], det[i][1]);
      if constexpr (kOneGainPass) {
        gainFrames(g, f, det, m);
      } else {
        for (int i = 0; i < m; ++i) g.step(f + 2 * i, det[i]);
      }
    }
  } else {
    for (int i = 0; i < n; ++i) {
      float det[2];
      detector.step(x[2 * i], x[2 * i + 1], det[0], det[1]);
      g.step(x + 2 * i, det);
    }
  }
  detector.keep();
  if (!kOneGainPass) shared = local;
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

void compressorProcess(Compressor& c, float* frames, int frameCount) {
  if (c.mode & 4) return;
  GainPass g(c);
  switch (c.mode & 3) {
    case 0: compress<LinkedPeak>(c, g, frames, frameCount); break;
    case 1: compress<LinkedRms>(c, g, frames, frameCount); break;
    case 2: compress<SplitPeak>(c, g, frames, frameCount); break;
    default: compress<SplitRms>(c, g, frames, frameCount); break;
  }
  g.keep(c);
}
