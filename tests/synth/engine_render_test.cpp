// Block slicing, delivery forms, floating-point mode hand-over and level meters.
#include <gtest/gtest.h>


#include "engine_test_support.h"
#include "synth/fp_mode.h"

namespace {

// Drives engineRender on an engine built from one all-zero patch and reads masterBus and
// blockFramesLeft directly to see how requests are cut out of rendered blocks. Frames that one
// call does not deliver stay in masterBus for the next, so the tests write marks there and look
// for them in the output. The remaining tests check that the caller's floating-point mode comes
// back unchanged, that a meter without voices is cleared, and how measureLevel updates a pair of
// levels in its two modes.
TEST(EngineRenderTest, RequestsAreServedFromWholeBlocks) {
  TestEngine e({TestPatch{}});
  std::vector<float> out(200, -1.0f);
  engineRender(*e, out.data(), 100, nullptr, 0);
  EXPECT_EQ(e->blockFramesLeft, 28);
  // Mark the rest of the block: the next request must hand out exactly these frames first.
  for (int i = 100; i < 128; ++i) {
    e->masterBus[2 * i] = static_cast<float>(i);
    e->masterBus[2 * i + 1] = static_cast<float>(-i);
  }
  engineRender(*e, out.data(), 100, nullptr, 0);
  for (int i = 0; i < 28; ++i) {
    ASSERT_EQ(out[2 * i], static_cast<float>(100 + i));
    ASSERT_EQ(out[2 * i + 1], static_cast<float>(-100 - i));
  }
  EXPECT_EQ(e->blockFramesLeft, 56);  // a new block was rendered and 72 of its frames delivered
  // The other 72 frames come from the start of the new block, so output frame 28 is block frame 0.
  for (int i = 28; i < 100; ++i) ASSERT_EQ(out[2 * i], e->masterBus[2 * (i - 28)]);
}

TEST(EngineRenderTest, SplitAndAddForms) {
  TestEngine e({TestPatch{}});
  std::vector<float> first(8);
  engineRender(*e, first.data(), 4, nullptr, 0);
  // The first call took four frames, eight floats, so the next undelivered frame starts at index
  // 8.
  for (int i = 0; i < 8; ++i) e->masterBus[8 + i] = 0.25f * static_cast<float>(i + 1);
  std::vector<float> left(4, 1.0f), right(4, 2.0f);
  // A second buffer splits the sides, and the last argument 1 adds to what is there: left becomes
  // 1 + 0.25 and 1 + 0.75. The call below passes 0 and overwrites instead.
  engineRender(*e, left.data(), 2, right.data(), 1);
  engineRender(*e, left.data() + 2, 2, right.data() + 2, 0);
  EXPECT_EQ(left, (std::vector<float>{1.25f, 1.75f, 1.25f, 1.75f}));
  EXPECT_EQ(right, (std::vector<float>{2.5f, 3.0f, 1.5f, 2.0f}));
  std::vector<float> inter(4, 1.0f);
  // Eight frames are gone by now, hence index 16; with a null second buffer the output is
  // interleaved.
  for (int i = 0; i < 4; ++i) e->masterBus[16 + i] = 0.5f;
  engineRender(*e, inter.data(), 2, nullptr, 1);
  EXPECT_EQ(inter, (std::vector<float>{1.5f, 1.5f, 1.5f, 1.5f}));
}

TEST(EngineRenderTest, CallerFloatingPointModeSurvives) {
  TestEngine e({TestPatch{}});
  const uint32_t before = fpReadMxcsr();
  const uint16_t x87 = fpReadX87ControlWord();
  const uint32_t caller = fpFlushingRoundDownMode(before);  // round down, flush to zero
  fpWriteControlWord(caller);
  float out[2 * 300];
  engineRender(*e, out, 0, nullptr, 0);
  EXPECT_EQ(fpReadMxcsr(), caller);
  EXPECT_EQ(e->blockFramesLeft, 0);  // no control step ran
  engineRender(*e, out, 300, nullptr, 0);
  // Calling engineProcessEvents directly needs the closing 0xFD written out, which
  // TestEngine::events would append.
  const uint8_t note[] = {0x90, 60, 100, 0xFD};
  engineProcessEvents(*e, note);
  EXPECT_EQ(fpReadMxcsr(), caller);
  fpWriteControlWord(before);
  EXPECT_EQ(fpReadX87ControlWord(), x87);
}

TEST(EngineRenderTest, SilentBeforeSettingsAndMetersOfEmptyChannels) {
  TestEngine e({TestPatch{}});
  e->channelLevels[3][0] = 0.5f;
  e.events({0x90, 60, 100});
  // Filled with ones so that a buffer left untouched would fail the zero check.
  std::vector<float> out(2 * 512, 1.0f);
  engineRender(*e, out.data(), 512, nullptr, 0);
  for (float s : out) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(e->channelLevels[3][0], 0.0f);
}

TEST(MeasureLevelTest, PeakDecaysAndMeanSquareReplaces) {
  TestEngine e({TestPatch{}});
  float frames[2 * 4] = {1.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float level[2] = {0.0f, 0.0f};
  measureLevel(*e, frames, 1, level);
  EXPECT_EQ(level[0], 0.9998999834060669f);
  EXPECT_EQ(level[1], 0.5f * 0.9998999834060669f);
  // The decay is applied once per frame, so the expected value is multiplied up step by step to
  // get the same float rounding.
  measureLevel(*e, frames + 2, 3, level);
  float want = 0.9998999834060669f;
  for (int i = 0; i < 3; ++i) want = want * 0.9998999834060669f;
  EXPECT_EQ(level[0], want);
  engineSetMeterMode(*e, 1);
  measureLevel(*e, frames, 4, level);
  // Mode 1 discards the old level: 1 * 1 / 4 frames = 0.25, and 0.5 * 0.5 / 4 = 0.0625.
  EXPECT_EQ(level[0], 0.25f);
  EXPECT_EQ(level[1], 0.0625f);
}

}  // namespace
