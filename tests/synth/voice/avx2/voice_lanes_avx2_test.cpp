// The voice units at eight lanes, built for AVX2, side by side against each unit alone.
#include "tests/synth/voice/voice_lanes_cases.h"
#include "synth/platform.h"

namespace {

// Checks the build only; whether the running processor has AVX2 is asked in SetUp.
static_assert(BW_LANES_ISA::kNativeWidth == 8, "this test is built with the AVX2 instruction set");

class VoiceLanesAvx2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and keeps the test body from running, so no eight-lane case
    // executes on a processor without AVX2.
    if (!BW_LANES_ISA::processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    rateConstantsCompute(testRate, 44100);
  }
};

TEST_F(VoiceLanesAvx2Test, FiltersSideBySideMatchEachAlone) { voice_lanes_cases::filterManyMatchesOne<8>(); }
TEST_F(VoiceLanesAvx2Test, DcBlockersSideBySideMatchEachAlone) { voice_lanes_cases::dcManyMatchesOne<8>(); }
TEST_F(VoiceLanesAvx2Test, ShaperStereoMatchesMonoPerSide) { voice_lanes_cases::shaperStereoMatchesMonoPerSide<8>(); }
TEST_F(VoiceLanesAvx2Test, VoicesSideBySideMatchEachAlone) {
  // The lane width stays 8 while the group size changes from pass to pass.
  for (int size : voice_lanes_cases::kGroupSizes) voice_lanes_cases::voicesMatchOneByOne<8>(size);
}

}  // namespace
