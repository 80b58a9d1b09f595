// BassShelf: bypass at zero and the shelf's gains at both ends of the band.
#include "synth/effects/bass_shelf.h"

#include <gtest/gtest.h>

#include <vector>

#include "synth/rate_constants.h"
#include "tests/support/native_width.h"
#include "tests/synth/effects/effects_width_cases.h"
#include "tests/synth/rate_support.h"

namespace {

TEST(BassShelf, ZeroBypassesAndKeepsState) {
  rateConstantsCompute(testRate, 44100);
  BassShelf s{};
  bassShelfSetup(s, 128, testRate);
  const float b0 = s.b0;
  s.y1Left = 0.25f;
  bassShelfSetup(s, 0.4f, testRate);  // rounds to 0
  EXPECT_EQ(s.enabled, 0);
  EXPECT_EQ(s.b0, b0);
  std::vector<float> x = {0.5f, -0.5f, 0.25f, 1.0f};
  const std::vector<float> in = x;
  bassShelfRender(s, x.data(), 2);
  EXPECT_EQ(x, in);
  EXPECT_EQ(s.y1Left, 0.25f);
}

TEST(BassShelf, FullBoostIsTwelveDecibelsAtDcAndUnityAtTheTop) {
  rateConstantsCompute(testRate, 44100);
  BassShelf s{};
  bassShelfSetup(s, 128, testRate);
  const int n = 20000;
  std::vector<float> dc(2 * n, 0.25f), top(2 * n);
  for (int i = 0; i < n; ++i) top[2 * i] = top[2 * i + 1] = (i & 1) ? -0.25f : 0.25f;
  bassShelfRender(s, dc.data(), n);
  BassShelf t{};
  bassShelfSetup(t, 128, testRate);
  bassShelfRender(t, top.data(), n);
  EXPECT_NEAR(dc[2 * n - 2], 1.0f, 1e-3f);  // A^2 = 4
  EXPECT_NEAR(dc[2 * n - 1], 1.0f, 1e-3f);
  EXPECT_NEAR(std::abs(top[2 * n - 2]), 0.25f, 1e-3f);
}

// Shelves side by side at one lane and at four, in groups of every size and with some of them
// off, give each buffer what it alone gets.
TEST(BassShelf, ManyMatchesOneByOne) {
  BW_LANES_ISA::effects_cases::shelvesMatchOneByOne<1>();
  BW_LANES_ISA::effects_cases::shelvesMatchOneByOne<4>();
}

}  // namespace
