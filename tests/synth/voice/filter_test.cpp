// Filter: state-variable settling and ringing, the four-pole ladder, stride, bypass, raw bytes.
#include "synth/voice/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"

namespace {

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override { rateConstantsCompute(testRate, 44100); }
  void TearDown() override { rateConstantsCompute(testRate, 44100); }
};

Filter makeFilter(float type, float cutoff, float resonance) {
  Filter f{};
  filterClear(f);
  const float p[3] = {type, cutoff, resonance};
  filterSetup(f, p, testRate);
  return f;
}

// Last output after feeding n samples of a constant.
float settle(Filter& f, float value, int n) {
  std::vector<float> x(n, value);
  filterRender(f, x.data(), x.data(), n);
  return x.back();
}

// Energy of the response in [from, to) after a unit impulse, around its mean (the offset
// terms leave a tiny constant).
double ringEnergy(Filter& f, int from, int to) {
  std::vector<float> x(to, 0.0f);
  x[0] = 1.0f;
  filterRender(f, x.data(), x.data(), to);
  double mean = 0.0, e = 0.0;
  for (int i = from; i < to; ++i) mean += x[i];
  mean /= (to - from);
  for (int i = from; i < to; ++i) e += (x[i] - mean) * (x[i] - mean);
  return e;
}

// Peak amplitude of the steady response to a sine of the given frequency.
float sineGain(Filter& f, double hz) {
  std::vector<float> x(20000);
  for (int i = 0; i < 20000; ++i) x[i] = static_cast<float>(portableSin(6.283185307179586 * hz * i / 44100.0));
  filterRender(f, x.data(), x.data(), 20000);
  float peak = 0.0f;
  for (int i = 15000; i < 20000; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

TEST_F(FilterTest, SetupCoefficients) {
  Filter svf = makeFilter(1, 128, 32);
  EXPECT_EQ(svf.cutoff, 1.0f);
  EXPECT_EQ(svf.damping, 0.75f);
  EXPECT_EQ(makeFilter(2, 0, 0).cutoff, 0.0009765625f);
  EXPECT_EQ(makeFilter(2.6f, 64, 0).type, 3);
  // Four-pole: w = 0.25 at cutoff 128, t = 0.75.
  Filter ladder = makeFilter(6, 128, 64);
  EXPECT_FLOAT_EQ(ladder.poleGain, 0.4f);
  EXPECT_FLOAT_EQ(ladder.poleFeedback, 0.2f);
  EXPECT_FLOAT_EQ(ladder.resonance, 2.0f * (1.0f + 0.375f * (0.25f + 5.6f * 0.5625f)));
  // Each form keeps the other's coefficients, so a type change can switch back.
  const float p[3] = {6, 0, 0};
  filterSetup(svf, p, testRate);
  EXPECT_EQ(svf.cutoff, 1.0f);
  EXPECT_EQ(svf.damping, 0.75f);
  EXPECT_NE(svf.poleGain, 0.0f);
}

TEST_F(FilterTest, StateVariableOutputsSettleOnConstantInput) {
  struct Case { float type, want, tolerance; };
  const Case cases[] = {{1, 1.000004f, 5e-7f}, {2, 0.0f, 1e-5f}, {3, -4e-6f, 1e-6f},
                        {4, 1.0f, 1e-5f}, {5, 1.0f, 1e-5f}, {0, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    Filter f = makeFilter(c.type, 128, 0);
    EXPECT_NEAR(settle(f, 1.0f, 4000), c.want, c.tolerance) << "type " << c.type;
  }
}

TEST_F(FilterTest, ResonanceRings) {
  Filter undamped = makeFilter(2, 70, 128);
  EXPECT_GT(ringEnergy(undamped, 40000, 44100), 1.0);  // keeps ringing
  Filter damped = makeFilter(2, 70, 0);
  EXPECT_LT(ringEnergy(damped, 40000, 44100), 1e-12);
  Filter ladder = makeFilter(6, 80, 128);
  EXPECT_GT(ringEnergy(ladder, 20000, 22000), 1e-6);
  Filter ladderDamped = makeFilter(6, 80, 0);
  EXPECT_LT(ringEnergy(ladderDamped, 20000, 22000), 1e-12);
}

TEST_F(FilterTest, PeakAddsBandAtHighResonance) {
  // Peak is x' - d * (band before the second pass) + (band after it).
  Filter flat = makeFilter(5, 64, 0);
  std::vector<float> noise(2000);
  uint32_t seed = 1;
  for (float& s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(seed)) * 4.656613e-10f;
  }
  std::vector<float> y = noise;
  filterRender(flat, y.data(), y.data(), 2000);
  double diff = 0.0, ref = 0.0;
  for (int i = 0; i < 2000; ++i) {
    diff += (y[i] - noise[i]) * (y[i] - noise[i]);
    ref += noise[i] * noise[i];
  }
  EXPECT_LT(diff, ref * 0.01);
  // Cutoff 64 is a coefficient of 2^-5, about 439 Hz with two passes per sample.
  Filter sharp = makeFilter(5, 64, 124), plain = makeFilter(5, 64, 0);
  EXPECT_GT(sineGain(sharp, 438.7), 20.0f);
  EXPECT_NEAR(sineGain(plain, 438.7), 1.0f, 0.05f);
}

TEST_F(FilterTest, FourPoleSettlesAndSplits) {
  Filter low = makeFilter(6, 100, 0), high = makeFilter(7, 100, 0);
  EXPECT_NEAR(settle(low, 0.01f, 4000), 0.01f, 1e-4f);
  EXPECT_NEAR(settle(high, 0.01f, 4000), 0.0f, 1e-4f);
  // The soft clip bounds a resonant ladder driven hard.
  Filter hot = makeFilter(6, 100, 128);
  std::vector<float> x(4000);
  for (int i = 0; i < 4000; ++i) x[i] = (i / 50) % 2 ? 2.0f : -2.0f;
  filterRender(hot, x.data(), x.data(), 4000);
  for (float s : x) ASSERT_TRUE(std::fabs(s) < 4.0f) << s;
}

TEST_F(FilterTest, StrideFiltersOneSideOfStereo) {
  for (float type : {1.0f, 3.0f, 5.0f, 6.0f, 7.0f}) {
    Filter mono = makeFilter(type, 90, 60), side = mono;
    side.stride = 2;
    std::vector<float> m(300), st(600);
    for (int i = 0; i < 300; ++i) {
      m[i] = st[2 * i + 1] = static_cast<float>(portableSin(i * 0.3)) + 0.2f;
      st[2 * i] = 7.0f;
    }
    filterRender(mono, m.data(), m.data(), 300);
    filterRender(side, st.data() + 1, st.data() + 1, 300);
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(st[2 * i + 1], m[i]) << type;
      ASSERT_EQ(st[2 * i], 7.0f);
    }
  }
}

TEST_F(FilterTest, BypassCopiesAndClearResets) {
  Filter f = makeFilter(8, 60, 60);  // type 8 renders as bypass
  const float in[4] = {1, 2, 3, 4};
  float out[4] = {};
  filterRender(f, in, out, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], in[i]);
  Filter g = makeFilter(6, 60, 60);
  g.low = g.band = 1.0f;
  g.stages[3] = 2.0f;
  g.stride = 2;
  filterClear(g);
  EXPECT_EQ(g.low, 0.0f);
  EXPECT_EQ(g.band, 0.0f);
  EXPECT_EQ(g.stages[3], 0.0f);
  EXPECT_EQ(g.stride, 1);
}

// Raw bytes above 128 and sample rates below 44100 Hz must not make the filters run away.
TEST_F(FilterTest, OutOfRangeSettingsStayFinite) {
  for (int rate : {44100, 22050, 8000}) {
    rateConstantsCompute(testRate, rate);
    for (float type = 1; type <= 7; ++type) {
      for (float cutoff : {128.0f, 255.0f}) {
        for (float res : {0.0f, 127.0f, 255.0f}) {
          Filter f = makeFilter(type, cutoff, res);
          std::vector<float> x(8000);
          for (int i = 0; i < 8000; ++i) x[i] = (i / 7) % 2 ? 1.0f : -1.0f;
          filterRender(f, x.data(), x.data(), 8000);
          for (float s : x) {
            ASSERT_TRUE(std::isfinite(s)) << rate << " " << type << " " << cutoff << " " << res;
          }
        }
      }
    }
  }
}

// Filters side by side at every lane width: voice_lanes_test.

}  // namespace
