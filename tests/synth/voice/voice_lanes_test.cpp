// The voice units at one lane and at the base instruction set's native width, side by side
// against each unit alone.
#include "tests/synth/voice/voice_lanes_cases.h"

namespace {

class VoiceLanesTest : public ::testing::Test {
 protected:
  void SetUp() override { rateConstantsCompute(testRate, 44100); }
};

TEST_F(VoiceLanesTest, FiltersSideBySideMatchEachAlone) {
  voice_lanes_cases::filterManyMatchesOne<1>();
  voice_lanes_cases::filterManyMatchesOne<BW_LANES_ISA::kNativeWidth>();
}

TEST_F(VoiceLanesTest, DcBlockersSideBySideMatchEachAlone) {
  voice_lanes_cases::dcManyMatchesOne<1>();
  voice_lanes_cases::dcManyMatchesOne<BW_LANES_ISA::kNativeWidth>();
}

TEST_F(VoiceLanesTest, ShaperStereoMatchesMonoPerSide) {
  voice_lanes_cases::shaperStereoMatchesMonoPerSide<1>();
  voice_lanes_cases::shaperStereoMatchesMonoPerSide<BW_LANES_ISA::kNativeWidth>();
}

TEST_F(VoiceLanesTest, VoicesSideBySideMatchEachAlone) {
  voice_lanes_cases::voicesMatchOneByOne<1>(37);
  for (int size : voice_lanes_cases::kGroupSizes)
    voice_lanes_cases::voicesMatchOneByOne<BW_LANES_ISA::kNativeWidth>(size);
}

}  // namespace
