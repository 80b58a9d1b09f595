// MasterReverb: coefficients for the song's settings, impulse cancellation and underflow reset.
#include "synth/effects/master_reverb.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "synth/rate_constants.h"
#include "tests/support/native_width.h"
#include "tests/synth/effects/effects_width_cases.h"
#include "tests/synth/rate_support.h"

namespace {

constexpr float kSongSettings[4] = {42, 112, 32, 63};

std::unique_ptr<MasterReverb> makeReverb() {
  rateConstantsCompute(testRate, 44100);
  auto r = std::make_unique<MasterReverb>();
  masterReverbClear(*r);
  masterReverbSetParameters(*r, kSongSettings, testRate);
  return r;
}

// Runs the reverb over bus in blocks of 128 and returns what it added to a silent master bus.
std::vector<float> run(MasterReverb& r, const std::vector<float>& bus, int block = 128) {
  int frames = static_cast<int>(bus.size());
  std::vector<float> out(2 * frames, 0.0f);
  for (int at = 0; at < frames; at += block) {
    int n = frames - at < block ? frames - at : block;
    masterReverbProcess(r, bus.data() + at, out.data() + 2 * at, n);
  }
  return out;
}

TEST(MasterReverb, CoefficientsForSongSettings) {
  auto r = makeReverb();
  const float comb[4] = {0.9271f, 0.9097f, 0.9005f, 0.8945f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r->combGain[i], comb[i], 1e-4f) << i;
  EXPECT_NEAR(r->allpassGain[0], 0.9873f, 1e-4f);
  EXPECT_NEAR(r->allpassGain[1], 0.9957f, 1e-4f);
  EXPECT_EQ(r->damping, 0.875f);
  EXPECT_EQ(r->highpassCoefficient, 0.00390625f);
  EXPECT_EQ(r->inputGain, 0.4921875f);
  // At decay 63 the exponent is 1 and the gains are the base values.
  const float decay63[4] = {63, 128, 0, 128};
  masterReverbSetParameters(*r, decay63, testRate);
  EXPECT_NEAR(r->combGain[0], 0.9663845896720886f, 1e-6f);
  EXPECT_NEAR(r->allpassGain[1], 0.9980447292327881f, 1e-6f);
}

TEST(MasterReverb, ImpulseCancelsUntilFirstCombReturns) {
  // The four combs of a side answer at once with signs +, -, +, - and cancel exactly.
  auto r = makeReverb();
  std::vector<float> bus(1400, 0.0f);
  bus[0] = 1.0f;
  std::vector<float> out = run(*r, bus);
  for (int i = 0; i < 1309; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
  for (int i = 0; i < 1327; ++i) ASSERT_EQ(out[2 * i + 1], 0.0f) << i;
  EXPECT_NE(out[2 * 1309], 0.0f);
  EXPECT_NE(out[2 * 1327 + 1], 0.0f);
}

// Blocks of any length at one lane and at four give the bits of a frame at a time in one lane
// (4 or 8 frames are taken together where they fit), over every line's wrap.
TEST(MasterReverb, BlockLengthDoesNotChangeTheOutput) {
  BW_LANES_ISA::effects_cases::reverbBlocksMatchFrameByFrame<1>();
  BW_LANES_ISA::effects_cases::reverbBlocksMatchFrameByFrame<4>();
}

TEST(MasterReverb, UnderflowInBlockWipesTail) {
  auto r = makeReverb();
  std::vector<float> bus(128, 0.0f);
  bus[0] = 1.0f;
  run(*r, bus);
  ASSERT_NE(r->combState[0], 0.0f);
  // An input this small scales to a subnormal product and raises the underflow flag.
  bus.assign(128, 0.0f);
  bus[5] = 1e-38f;
  run(*r, bus);
  for (float s : r->combState) ASSERT_EQ(s, 0.0f);
  for (int32_t i : r->lineIndex) ASSERT_EQ(i, 0);
  for (float v : r->lines) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(r->damping, 0.875f);  // the coefficients stay
  EXPECT_NEAR(r->combGain[0], 0.9271f, 1e-4f);
  BW_LANES_ISA::effects_cases::reverbUnderflowWipesTail<1>();
  BW_LANES_ISA::effects_cases::reverbUnderflowWipesTail<4>();
}

}  // namespace
