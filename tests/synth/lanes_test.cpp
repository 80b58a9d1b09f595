// Lane types of the build's base instruction set against one lane.
#include "tests/synth/lanes_cases.h"

namespace {

// Runs the shared lane cases at fixed widths. Each width is a separate instantiation, and 12 and
// 24 are included as widths that are not powers of two. The buffer cases skip their stereo part at
// one lane, and the lane groups start at four.
TEST(Lanes, FloatIntAndDoubleOperationsMatchOneLane) {
  lanes_cases::floatOperations<2>();
  lanes_cases::floatOperations<4>();
  lanes_cases::floatOperations<8>();
  lanes_cases::floatOperations<12>();
  lanes_cases::floatOperations<16>();
}

TEST(Lanes, BuffersLoadTransposedAndStoreBack) {
  lanes_cases::bufferLanes<1>();
  lanes_cases::bufferLanes<2>();
  lanes_cases::bufferLanes<4>();
  lanes_cases::bufferLanes<8>();
  lanes_cases::bufferLanes<16>();
}

TEST(Lanes, SampleBlocksAndLaneGroups) {
  lanes_cases::pairsAndGroups<1>();
  lanes_cases::pairsAndGroups<2>();
  lanes_cases::pairsAndGroups<4>();
  lanes_cases::pairsAndGroups<8>();
  lanes_cases::pairsAndGroups<12>();
  lanes_cases::pairsAndGroups<16>();
  lanes_cases::pairsAndGroups<24>();
}

}  // namespace
