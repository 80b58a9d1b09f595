// Lane types built for AVX2 against one lane, on processors that have it.
#include "tests/synth/lanes_cases.h"
#include "synth/platform.h"

namespace {

// Runs the shared lane cases at several widths in code built for AVX2, skipping each test where
// the processor lacks it. A native width other than 8 stops the build, as the tests would then not
// cover the intended lanes.
static_assert(BW_LANES_ISA::kNativeWidth == 8, "this test is built with the AVX2 instruction set");

TEST(LanesAvx2, FloatIntAndDoubleOperationsMatchOneLane) {
  // Checked before any lane case, since an AVX2 instruction faults on a processor without it.
  if (!BW_LANES_ISA::processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  lanes_cases::floatOperations<4>();
  lanes_cases::floatOperations<8>();
  // Twelve is the one width here above 8 that is not a multiple of it.
  lanes_cases::floatOperations<12>();
  lanes_cases::floatOperations<16>();
}

TEST(LanesAvx2, BuffersLoadTransposedAndStoreBack) {
  if (!BW_LANES_ISA::processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  lanes_cases::bufferLanes<4>();
  lanes_cases::bufferLanes<8>();
  lanes_cases::bufferLanes<16>();
}

TEST(LanesAvx2, SampleBlocksAndLaneGroups) {
  if (!BW_LANES_ISA::processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  lanes_cases::pairsAndGroups<4>();
  lanes_cases::pairsAndGroups<8>();
  lanes_cases::pairsAndGroups<16>();
  lanes_cases::pairsAndGroups<24>();
  lanes_cases::pairsAndGroups<32>();
}

}  // namespace
