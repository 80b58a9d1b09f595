// Compressor: feed-forward compressor/limiter with look-ahead and four detectors.
#pragma once
#include <cstdint>

inline constexpr int kLookaheadFrames = 5700;
inline constexpr int kRmsWindow = 8192;

struct Compressor {
  int32_t mode;
  int32_t previousMode;
  float invThreshold;
  float ratio;
  float outputGain;
  float attack;
  float release;
  int32_t lookaheadLength;
  int32_t lookaheadIndex;
  float envelopeLeft;
  float envelopeRight;
  float peakLeft;
  float peakRight;
  int32_t rmsIndex;
  float rmsSumLeft;
  float rmsSumRight;
  float lookahead[kLookaheadFrames][2];
  float rmsHistory[kRmsWindow][2];
};

void compressorInit(Compressor& c);
// c: detector, stereo detection, auto gain, look-ahead, threshold, ratio, attack, release, output gain.
void compressorSetParameters(Compressor& c, const float* p);
// In place on interleaved stereo frames.
void compressorProcess(Compressor& c, float* frames, int frameCount);
