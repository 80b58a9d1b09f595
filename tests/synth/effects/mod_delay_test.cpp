// ModDelay: tap positions, interpolation, feedback, master send form and the mix-zero bypass.
#include "synth/effects/mod_delay.h"

#include <gtest/gtest.h>

#include <vector>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "tests/support/native_width.h"
#include "tests/synth/effects/effects_width_cases.h"
#include "tests/synth/rate_support.h"

namespace {

struct Params {
  float mix = 128, feedback = 64, left = 0, right = 0, rate = 0, depth = 0, phase = 64;
  const float* data() const { return &mix; }
};

struct Line {
  std::vector<float> left, right;
  ModDelay d{};
  explicit Line(int length) : left(length), right(length) {
    d.bufferLeft = left.data();
    d.bufferRight = right.data();
    d.mask = length - 1;
    modDelayReset(d);
  }
};

class ModDelayTest : public ::testing::Test {
 protected:
  void SetUp() override { rateConstantsCompute(testRate, 44100); }
};

TEST_F(ModDelayTest, ChannelTapsAreOneSampleApart) {
  // Base delay 14 x 8 = 112: the right side hears x[n - 112], the left x[n - 111].
  Line line(2048);
  Params p;
  p.mix = 96;  // mix 0.5, dry 0.5
  p.left = p.right = 14;
  modDelaySetParameters(line.d, p.data(), testRate);
  ASSERT_EQ(line.d.delayLeft, 112);
  ASSERT_EQ(line.d.delayRight, 112);
  std::vector<float> x(2 * 300, 0.0f);
  x[0] = x[1] = 1.0f;
  modDelayProcessStereoInPlace(line.d, x.data(), 300);
  const float a = 1.0f + denormalOffset;
  EXPECT_EQ(x[1], a * 0.5f);  // dry path
  EXPECT_EQ(x[2 * 111 + 1], denormalOffset * 0.5f);
  EXPECT_EQ(x[2 * 112 + 1], denormalOffset * 0.5f + a * 0.5f);
  EXPECT_EQ(x[2 * 110], denormalOffset * 0.5f);
  EXPECT_EQ(x[2 * 111], denormalOffset * 0.5f + a * 0.5f);
  EXPECT_EQ(line.d.writeIndex, 300);
}

// A block at one lane and at four gives the bits of processing its frames one at a time (4 or
// 8 frames go together where the delays allow): swept taps, feedback, the shortest delays that
// allow it and the longest, sweeps round the ring, lossless loops and writes across its end.
TEST_F(ModDelayTest, BlockMatchesFrameByFrame) {
  for (bool mono : {false, true}) {
    BW_LANES_ISA::effects_cases::delayBlocksMatchFrameByFrame<1>(mono);
    BW_LANES_ISA::effects_cases::delayBlocksMatchFrameByFrame<4>(mono);
  }
}

TEST_F(ModDelayTest, FeedbackRepeatsEcho) {
  for (auto [q1, gain] : {std::pair{96.0f, 0.5f}, std::pair{0.0f, -1.0f}}) {
    Line line(2048);
    Params p;
    p.feedback = q1;
    p.left = p.right = 14;
    modDelaySetParameters(line.d, p.data(), testRate);
    std::vector<float> x(2 * 1200, 0.0f);
    x[1] = 1.0f;
    modDelayProcessStereoInPlace(line.d, x.data(), 1200);
    float echo = 1.0f;
    for (int k = 1; k <= 10; ++k) {
      ASSERT_NEAR(x[2 * 112 * k + 1], echo, 1e-4f) << q1 << " echo " << k;
      echo *= gain;
    }
  }
}

TEST_F(ModDelayTest, SweepFractionInterpolates) {
  // Depth 1 with the triangle at its midpoint: half a sample of sweep splits the impulse.
  Line line(2048);
  Params p;
  p.right = 2;  // 16 samples
  modDelaySetParameters(line.d, p.data(), testRate);
  line.d.depth = 1;
  line.d.increment = 0;
  line.d.phase = 0x40000000u;  // t = 2^31: sweep 0, fraction 0.5
  std::vector<float> x(2 * 40, 0.0f);
  x[1] = 1.0f;
  modDelayProcessStereoInPlace(line.d, x.data(), 40);
  EXPECT_NEAR(x[2 * 15 + 1], 0.0f, 1e-5f);
  EXPECT_NEAR(x[2 * 16 + 1], 0.5f, 1e-5f);
  EXPECT_NEAR(x[2 * 17 + 1], 0.5f, 1e-5f);
  EXPECT_NEAR(x[2 * 18 + 1], 0.0f, 1e-5f);
}

TEST_F(ModDelayTest, ParameterMapping) {
  Line line(2048);
  Params p;
  p.rate = 128;
  p.depth = 128;
  p.phase = 0;
  modDelaySetParameters(line.d, p.data(), testRate);
  EXPECT_EQ(line.d.increment, 1973916u);  // 1973915.5 rounds to even
  EXPECT_EQ(line.d.depth, 1023u);
  EXPECT_EQ(line.d.phaseOffset, 0x80000000u);
  p.rate = 0;
  p.phase = 96;
  modDelaySetParameters(line.d, p.data(), testRate);
  EXPECT_EQ(line.d.increment, 1928u);
  EXPECT_EQ(line.d.phaseOffset, 0x40000000u);
}

TEST_F(ModDelayTest, LongSweepStaysInsideRing) {
  // Raw bytes: base 2040 plus a sweep up to 2037 wraps the 2048-sample ring.
  Line line(2048);
  Params p;
  p.mix = 127;
  p.feedback = 127;
  p.left = p.right = 255;
  p.rate = 128;
  p.depth = 255;
  modDelaySetParameters(line.d, p.data(), testRate);
  std::vector<float> x(2 * 4096, 0.25f);
  modDelayProcessStereoInPlace(line.d, x.data(), 4096);
  for (float v : x) ASSERT_TRUE(v == v);
}

TEST_F(ModDelayTest, MasterSendDelays) {
  // q2 = 62, q3 = 66 on the master ring: 15376 and 16368 samples, the left one sample shorter.
  Line line(32768);
  Params p;
  p.mix = 100;  // 0.5625
  p.feedback = 80;
  p.left = 62;
  p.right = 66;
  modDelaySetParameters(line.d, p.data(), testRate);
  ASSERT_EQ(line.d.delayLeft, 15376);
  ASSERT_EQ(line.d.delayRight, 16368);
  const int n = 16400;
  std::vector<float> in(n, 0.0f), out(2 * n, 1.0f);
  in[0] = 1.0f;
  modDelayProcessMonoSend(line.d, in.data(), out.data(), n);
  // No dry path: until the impulse returns, the output only gets the silent ring added.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[2 * 15374], 1.0f);
  EXPECT_NEAR(out[2 * 15375], 1.5625f, 1e-5f);
  EXPECT_EQ(out[2 * 16367 + 1], 1.0f);
  EXPECT_NEAR(out[2 * 16368 + 1], 1.5625f, 1e-5f);
}

TEST_F(ModDelayTest, MixZeroBypassesAndFreezesPhase) {
  Line line(2048);
  Params p;
  p.mix = 100;
  p.rate = 100;
  p.left = p.right = 3;
  modDelaySetParameters(line.d, p.data(), testRate);
  std::vector<float> x(2 * 128, 0.5f);
  modDelayProcessStereoInPlace(line.d, x.data(), 128);
  const uint32_t phase = line.d.phase;
  const int32_t w = line.d.writeIndex;
  const std::vector<float> lineBefore = line.left;

  p.mix = 64;
  modDelaySetParameters(line.d, p.data(), testRate);
  std::vector<float> in(2 * 128);
  for (int i = 0; i < 256; ++i) in[i] = static_cast<float>(i) * 0.01f;
  std::vector<float> y = in;
  modDelayProcessStereoInPlace(line.d, y.data(), 128);
  std::vector<float> send(256, 0.0f);
  modDelayProcessMonoSend(line.d, in.data(), send.data(), 128);
  EXPECT_EQ(y, in);
  EXPECT_EQ(send, std::vector<float>(256, 0.0f));
  EXPECT_EQ(line.d.phase, phase);
  EXPECT_EQ(line.d.writeIndex, w);
  EXPECT_EQ(line.left, lineBefore);

  p.mix = 65;
  modDelaySetParameters(line.d, p.data(), testRate);
  modDelayProcessStereoInPlace(line.d, y.data(), 128);
  EXPECT_EQ(line.d.phase, phase + 128u * line.d.increment);
}

}  // namespace
