// The engine's floating-point mode guard and the underflow flag.
#include "synth/fp_mode.h"

#include <gtest/gtest.h>

namespace {

TEST(FpModeTest, GuardSetsEngineModeAndRestoresCaller) {
  const uint32_t before = fpReadMxcsr();
  const uint16_t x87Before = fpReadX87ControlWord();
  // A caller running with flush-to-zero and rounding down.
  const uint32_t caller = fpFlushingRoundDownMode(before);
  fpWriteControlWord(caller);
  {
    FpModeGuard guard;
    EXPECT_TRUE(fpIsEngineMode(fpReadMxcsr()));
    volatile float tiny = 0x1p-126f;
    volatile float third = tiny * 0.3f;  // inexact and subnormal: raises underflow, not flushed
    EXPECT_GT(third, 0.0f);
    EXPECT_LT(third, 0x1p-126f);
    EXPECT_TRUE(fpUnderflowRaised());
    fpClearUnderflow();
    EXPECT_FALSE(fpUnderflowRaised());
  }
  EXPECT_EQ(fpReadMxcsr(), caller);
  EXPECT_EQ(fpReadX87ControlWord(), x87Before);
  fpWriteControlWord(before);
}

}  // namespace
