// BassShelf: bypass at zero and the shelf's gains at both ends of the band.
#include "synth/effects/bass_shelf.h"

#include <gtest/gtest.h>

#include <vector>

#include "synth/rate_constants.h"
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

// Shelves run side by side, in groups of every size and with some of them off, give each
// buffer what it alone gets.
TEST(BassShelf, ManyMatchesOneByOne) {
  rateConstantsCompute(testRate, 44100);
  for (int count : {1, 2, 3, 5, 8, 9, 16, 17}) {
    std::vector<BassShelf> many(count), alone(count);
    std::vector<std::vector<float>> a(count, std::vector<float>(2 * 131)), b(count);
    std::vector<BassShelf*> shelves(count);
    std::vector<float*> frames(count);
    for (int k = 0; k < count; ++k) {
      bassShelfSetup(alone[k], k % 4 == 3 ? 0.0f : 20.0f + 13.0f * k, testRate);
      alone[k].y1Right = 0.01f * k;
      many[k] = alone[k];
      for (int i = 0; i < 262; ++i) a[k][i] = ((i + 3 * k) % 19) * 0.05f - 0.45f;
      b[k] = a[k];
      shelves[k] = &many[k];
      frames[k] = a[k].data();
      bassShelfRender(alone[k], b[k].data(), 131);
    }
    bassShelfRenderMany(shelves.data(), frames.data(), count, 131);
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(a[k], b[k]) << "count " << count << " shelf " << k;
      EXPECT_EQ(many[k].y1Right, alone[k].y1Right);
      EXPECT_EQ(many[k].x2Left, alone[k].x2Left);
    }
  }
}

}  // namespace
