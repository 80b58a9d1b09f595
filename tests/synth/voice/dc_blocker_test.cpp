// DC blocker: decay of a step, the offset flush, independent stereo sides.
#include "synth/voice/dc_blocker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/rate_constants.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"

namespace {

TEST(DcBlockerTest, StepDecaysByTheCoefficient) {
  rateConstantsCompute(testRate, 44100);
  const float r = testRate.dcCoefficient;
  DcBlocker s{};
  std::vector<float> x(44100, 1.0f);
  dcBlockMono(s, x.data(), 44100, testRate.dcCoefficient);
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_EQ(x[1], r);
  EXPECT_NEAR(x[350], 1.0 / 2.718281828, 0.005);  // about 1/e after sampleRate / 126 samples
  // The offset quantises the tail to steps of 2^-42 or 2^-41: it never becomes subnormal.
  for (float y : x) ASSERT_TRUE(y == 0.0f || std::fabs(y) >= 2.2737367544323206e-13f) << y;
  EXPECT_EQ(s.x1Left, 1.0f);
  EXPECT_EQ(s.y1Left, x[44099]);
  EXPECT_EQ(s.x1Right, 0.0f);
  // Magnitudes below about 2^-42 are flushed to 0 at once.
  DcBlocker t{};
  float tiny[3] = {1e-13f, 0.0f, -1e-13f};
  dcBlockMono(t, tiny, 3, testRate.dcCoefficient);
  for (float y : tiny) EXPECT_EQ(y, 0.0f);
}

TEST(DcBlockerTest, StereoSidesAreIndependent) {
  rateConstantsCompute(testRate, 48000);
  DcBlocker st{}, left{}, right{};
  std::vector<float> frames(600), l(300), r(300);
  for (int i = 0; i < 300; ++i) {
    l[i] = frames[2 * i] = 0.5f + 0.01f * (i % 7);
    r[i] = frames[2 * i + 1] = -0.25f * (i % 3);
  }
  dcBlockStereo(st, frames.data(), 300, testRate.dcCoefficient);
  dcBlockMono(left, l.data(), 300, testRate.dcCoefficient);
  dcBlockMono(right, r.data(), 300, testRate.dcCoefficient);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(frames[2 * i], l[i]);
    ASSERT_EQ(frames[2 * i + 1], r[i]);
  }
  EXPECT_EQ(st.y1Right, right.y1Left);
  rateConstantsCompute(testRate, 44100);
}

// Blockers side by side at every lane width: voice_lanes_test.

}  // namespace
