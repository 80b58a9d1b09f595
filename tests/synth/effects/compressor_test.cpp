// Compressor: bypass, look-ahead delay, gain computer, mode-change reset and guards.
#include "synth/effects/compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Params {
  float detector = 1, stereo = 0, autoGain = 0, lookahead = 0, threshold = 128, ratio = 128,
        attack = 0, release = 0, output = 64;
  const float* data() const { return &detector; }
};

std::unique_ptr<Compressor> makeCompressor(const Params& p) {
  auto c = std::make_unique<Compressor>();
  compressorInit(*c);
  compressorSetParameters(*c, p.data());
  return c;
}

// Runs n frames of in through c in blocks of 128 and returns the output.
std::vector<float> run(Compressor& c, std::vector<float> x) {
  int frames = static_cast<int>(x.size() / 2);
  for (int at = 0; at < frames; at += 128) {
    int n = frames - at < 128 ? frames - at : 128;
    compressorProcess(c, x.data() + 2 * at, n);
  }
  return x;
}

std::vector<float> noise(int frames, float amplitude) {
  std::vector<float> x(2 * frames);
  uint32_t s = 12345;
  for (float& v : x) {
    s = s * 1664525u + 1013904223u;
    v = amplitude * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
  }
  return x;
}

TEST(Compressor, BypassLeavesBufferUntouched) {
  // c0 = 0 gives (-1 AND 5) = 5; c1 = 2 adds 4: both have the bypass bit.
  for (auto [c0, c1] : {std::pair{0.0f, 0.0f}, std::pair{0.0f, 1.0f}, std::pair{1.0f, 2.0f}}) {
    Params p;
    p.detector = c0;
    p.stereo = c1;
    p.threshold = 0;
    p.lookahead = 50;
    auto c = makeCompressor(p);
    std::vector<float> in = noise(300, 1.0f);
    EXPECT_EQ(run(*c, in), in) << c0 << " " << c1;
  }
}

TEST(Compressor, LookaheadDelaysAudioByLengthPlusOne) {
  // c3 = 2 gives round(88.2) = 88 positions plus one. Release 0 takes the gain from its zero
  // start to 1 at once; without auto gain, 1/threshold and the output gain cancel exactly.
  Params p;
  p.lookahead = 2;
  auto c = makeCompressor(p);
  EXPECT_EQ(c->lookaheadLength, 88);
  std::vector<float> in = noise(400, 0.5f);
  std::vector<float> out = run(*c, in);
  for (int i = 0; i < 400; ++i) {
    for (int s = 0; s < 2; ++s) {
      float expected = i < 89 ? 0.0f : in[2 * (i - 89) + s];
      ASSERT_EQ(out[2 * i + s], expected) << i;
    }
  }
}

TEST(Compressor, FirstLinkedPeakModeStartsFromSilentEnvelope) {
  // Linked peak equals the zeroed previous mode, so no reset: the gain rises from 0 by the release.
  Params p;
  p.release = 64;  // 2^-8 per sample
  auto c = makeCompressor(p);
  std::vector<float> in(2 * 4000, 0.25f);
  std::vector<float> out = run(*c, in);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_NEAR(out[2 * 1], 0.25 * (1.0 - std::pow(255.0 / 256.0, 2)), 1e-6);
  EXPECT_NEAR(out[2 * 3999], 0.25f, 1e-5f);  // converged to unity below the threshold
}

TEST(Compressor, RatioOneWithInstantAttackLimitsToThreshold) {
  // Level 0.5 is 64 times the threshold: the gain is exactly 1/64, and with auto gain the
  // delayed sample (0.5 / threshold) comes out exactly at 1. Other levels land close to it.
  for (float level : {0.5f, 0.3f, 3.0f}) {
    Params p;
    p.threshold = 0;  // threshold 2^-7
    p.autoGain = 1;
    p.detector = 2;  // go through a mode change so the envelopes start at 1
    auto c = makeCompressor(p);
    p.detector = 1;
    compressorSetParameters(*c, p.data());
    ASSERT_EQ(c->envelopeLeft, 1.0f);
    std::vector<float> out = run(*c, std::vector<float>(2 * 4, level));
    if (level == 0.5f) {
      EXPECT_EQ(c->envelopeLeft, 1.0f / 64.0f);
      EXPECT_EQ(c->envelopeRight, 1.0f / 64.0f);
      EXPECT_EQ(out[2], 1.0f);
      EXPECT_EQ(out[3], 1.0f);
    }
    EXPECT_NEAR(out[6], 1.0f, 1e-6f) << level;
    EXPECT_NEAR(out[7], 1.0f, 1e-6f) << level;
  }
}

TEST(Compressor, OnlyModeChangeResetsDetector) {
  Params p;
  p.detector = 2;  // linked RMS
  p.threshold = 40;
  p.attack = 30;
  p.release = 60;
  auto c = makeCompressor(p);
  run(*c, noise(500, 0.8f));
  float sum = c->rmsSumLeft, envelope = c->envelopeLeft;
  ASSERT_GT(sum, 0.0f);
  ASSERT_LT(envelope, 1.0f);

  p.threshold = 90;
  compressorSetParameters(*c, p.data());
  EXPECT_EQ(c->rmsSumLeft, sum);
  EXPECT_EQ(c->envelopeLeft, envelope);

  p.detector = 1;
  compressorSetParameters(*c, p.data());
  EXPECT_EQ(c->rmsSumLeft, 0.0f);
  EXPECT_EQ(c->peakLeft, 0.0f);
  EXPECT_EQ(c->envelopeLeft, 1.0f);
  EXPECT_EQ(c->envelopeRight, 1.0f);
  for (int i = 0; i < kRmsWindow; ++i) ASSERT_EQ(c->rmsHistory[i][0], 0.0f);
}

TEST(Compressor, LookaheadBeyondLineIsBounded) {
  Params p;
  p.lookahead = 255;  // a raw byte: round(255 * 44.1) would exceed the 5700-frame line
  auto c = makeCompressor(p);
  EXPECT_EQ(c->lookaheadLength, kLookaheadFrames - 1);
  std::vector<float> in = noise(6000, 0.5f);
  std::vector<float> out = run(*c, in);
  EXPECT_EQ(out[2 * 5699], 0.0f);
  EXPECT_EQ(out[2 * 5700], in[0]);
  EXPECT_EQ(out[2 * 5999 + 1], in[2 * 299 + 1]);
}

TEST(Compressor, NegativeRunningSumGivesSilentDetector) {
  // Rounding can leave the running sum a little below zero; the root must not turn into NaN.
  for (float detector : {2.0f, 3.0f}) {
    Params p;
    p.detector = 2.0f;
    p.stereo = detector - 2.0f;  // linked, then per side
    auto c = makeCompressor(p);
    c->rmsSumLeft = -1e-3f;
    c->rmsSumRight = -1e-3f;
    std::vector<float> out = run(*c, std::vector<float>(2 * 256, 0.01f));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(c->envelopeLeft));
    EXPECT_TRUE(std::isfinite(c->envelopeRight));
  }
}

// Every detector over blocks of every length, loud and soft, keeps the output bits it had when
// detection ran over the whole block before the gain of each side in a pass of its own.
TEST(Compressor, EveryDetectorKeepsItsBits) {
  const uint64_t expected[4] = {0x9d7f1c4c818fe8faull, 0x9e25d409cf916cc9ull, 0xb5ec743d7cd01e3cull,
                                0xae509045d09a58ffull};
  for (int detector = 0; detector < 4; ++detector) {
    const float p[9] = {static_cast<float>(1 + detector % 2), static_cast<float>(detector / 2),
                        static_cast<float>(detector == 1), 3, 70, 100, 10, 50, 70};
    auto c = std::make_unique<Compressor>();
    compressorInit(*c);
    compressorSetParameters(*c, p);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a 64 over the output's bytes
    uint32_t r = 2463534242u + static_cast<uint32_t>(detector);
    std::vector<float> x(2 * 280);
    for (int block = 0; block < 60; ++block) {
      const int n = 1 + (block * 97) % 280;
      const float amplitude = block % 3 == 0 ? 6.0f : 0.4f;
      for (int i = 0; i < 2 * n; ++i) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        x[i] = amplitude * (static_cast<float>(r >> 8) / 8388608.0f - 1.0f);
      }
      compressorProcess(*c, x.data(), n);
      for (int i = 0; i < 2 * n; ++i) {
        uint32_t u;
        std::memcpy(&u, &x[i], sizeof u);
        for (int b = 0; b < 4; ++b) {
          hash ^= (u >> (8 * b)) & 0xFFu;
          hash *= 1099511628211ull;
        }
      }
    }
    EXPECT_EQ(hash, expected[detector]) << "detector " << detector;
  }
}

}  // namespace
