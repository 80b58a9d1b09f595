// The effects at eight lanes (built for AVX2) against one lane, on processors that have it.
#include "tests/synth/effects/effects_width_cases.h"
#include "synth/platform.h"

namespace {

static_assert(BW_LANES_ISA::kNativeWidth == 8, "this test is built with the AVX2 instruction set");

using namespace BW_LANES_ISA::effects_cases;

TEST(EffectsAvx2, EveryUnitGivesTheOneLaneBits) {
  if (!BW_LANES_ISA::processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  delayBlocksMatchFrameByFrame<8>(false);
  delayBlocksMatchFrameByFrame<8>(true);
  shelvesMatchOneByOne<8>();
  reverbBlocksMatchFrameByFrame<8>();
  reverbUnderflowWipesTail<8>();
}

TEST(EffectsAvx2, ChainsAndMasterGiveTheOneLaneBits) {
  if (!BW_LANES_ISA::processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  chainsMatchOneByOne<8>(44100);
  chainsMatchOneByOne<8>(96000);
  chainsAndMasterMatchOneLane<8>();
}

}  // namespace
