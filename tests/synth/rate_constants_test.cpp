// Sample-rate constants at the usual rates.
#include "synth/rate_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include "tests/synth/rate_support.h"

namespace {

// Recomputes the shared testRate for several sample rates and checks the derived constants, mostly
// for exact float equality.
TEST(RateConstantsTest, CommonRates) {
  struct Case { int rate; int block; };
  // The expected lengths equal rate * 128 / 44100 rounded up: 48000 gives 139.3, so 140, and rate
  // 1 still gets a block of one frame.
  for (Case c : {Case{22050, 64}, Case{44100, 128}, Case{48000, 140}, Case{96000, 279}, Case{96468, 280}, Case{1, 1}}) {
    rateConstantsCompute(testRate, c.rate);
    EXPECT_EQ(testRate.blockLength, c.block) << c.rate;
    EXPECT_EQ(testRate.blockLengthInverse, 1.0f / static_cast<float>(c.block));
  }
  // The loop left the constants of rate 1 behind, so they are computed afresh here.
  rateConstantsCompute(testRate, 44100);
  EXPECT_EQ(testRate.blockLengthInverse, 0.0078125f);
  EXPECT_EQ(testRate.rateRatio, 1.0f);
  EXPECT_EQ(testRate.dcCoefficient, 1.0f - 126.0f / 44100.0f);
  EXPECT_NEAR(testRate.dcCoefficient, 0.9971428f, 1e-7f);
  EXPECT_EQ(testRate.pitchIncrementBase, 261.6255798339844f * 2147483648.0f / 44100.0f);
  EXPECT_EQ(testRate.shelfSin, static_cast<float>(std::sin(2.0 * M_PI * 150.0 / 44100.0)));
  EXPECT_EQ(testRate.shelfCos, static_cast<float>(std::cos(2.0 * M_PI * 150.0 / 44100.0)));
  rateConstantsCompute(testRate, 22050);
  EXPECT_EQ(testRate.rateRatio, 2.0f);
}

}  // namespace
