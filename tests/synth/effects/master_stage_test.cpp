// Master output stage: tone filter forms, the order of the stages and their bypasses.
#include "synth/effects/master_stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "synth/effects/tone_filter.h"
#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "tests/support/native_width.h"
#include "tests/synth/effects/effects_engine.h"
#include "tests/synth/rate_support.h"

namespace {

TEST(ToneFilter, CoefficientsAndForms) {
  ToneFilter t{};
  toneFilterSetup(t, 0, 120);
  EXPECT_EQ(t.highpassCoefficient, 1.0f / 16384.0f);
  EXPECT_EQ(t.lowpassCoefficient, 0.89361572265625f);

  struct Case {
    float v11, v12;
    std::vector<float> expectedLeft;  // for left input 1, 3, 2, 2
  };
  const Case cases[] = {
      {127, 127, {1, 2, -1, 0}},  // first difference, low-pass off
      {127, 63, {0.25f, 0.6875f, 0.265625f, 0.19921875f}},  // B = 1/4 after the difference
  };
  for (const Case& c : cases) {
    ToneFilter f{};
    toneFilterSetup(f, c.v11, c.v12);
    f.lowpassRight = 7.0f;  // must stay untouched when the low-pass is off
    float x[8] = {1, 0, 3, 0, 2, 0, 2, 0};
    toneFilterRender(f, x, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x[2 * i], c.expectedLeft[i]) << c.v12 << " " << i;
    if (c.v12 == 127) {
      EXPECT_EQ(f.lowpassRight, 7.0f);
    }
  }
}

class MasterStageTest : public ::testing::Test {
 protected:
  static EngineState& state() { return effectsEngine(); }
  void SetUp() override { resetEffectsEngine(); }
  // The song's settings, with the chosen values changed.
  void load(std::initializer_list<std::pair<int, float>> changes) {
    float s[kMasterSettings] = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64,
                                0,  120, 0,  0,  1,  2,  90, 32, 18, 64, 84};
    for (auto [i, v] : changes) s[i] = v;
    EngineState& e = state();
    masterReverbSetParameters(e.master.reverb, s, testRate);
    modDelaySetParameters(e.master.delay, s + 4, testRate);
    compressorSetParameters(e.master.compressor, s + 13);
    toneFilterSetup(e.master.toneFilter, s[11], s[12]);
  }
};

TEST_F(MasterStageTest, BypassedStagesPassMasterBus) {
  // No reverb input, delay mix 0, compressor off, A = 1 and B = 1: what remains is the DC
  // blocker followed by a first difference.
  load({{3, 0}, {4, 64}, {11, 127}, {12, 127}, {13, 0}});
  EngineState& e = state();
  std::vector<float> in(2 * 128);
  for (int i = 0; i < 256; ++i) in[i] = static_cast<float>((i * 37) % 11) * 0.1f - 0.5f;
  for (int i = 0; i < 256; ++i) e.masterBus[i] = in[i];
  for (int i = 0; i < 128; ++i) e.delayBus[i] = 1.0f;  // ignored with mix 0
  masterStageRender(e.master, engineBuses(e), 128);

  DcBlocker dc{};
  ToneFilter tone{};
  toneFilterSetup(tone, 127, 127);
  dcBlockStereo(dc, in.data(), 128, testRate.dcCoefficient);
  toneFilterRender(tone, in.data(), 128);
  // The reverb's answer to its constant input offset cancels inside the first comb length.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(e.masterBus[i], in[i]) << i;
}

TEST_F(MasterStageTest, MasterDelayFeedsMasterBus) {
  // An impulse on the delay bus comes back at the master delay times, through the filters.
  load({{3, 0}, {11, 127}, {12, 127}});
  EngineState& e = state();
  float peakLeft = 0.0f, peakRight = 0.0f;
  int atLeft = -1, atRight = -1;
  for (int block = 0; block * 128 < 16500; ++block) {
    for (int i = 0; i < 256; ++i) e.masterBus[i] = 0.0f;
    for (int i = 0; i < 128; ++i) e.delayBus[i] = block == 0 && i == 0 ? 1.0f : 0.0f;
    for (int i = 0; i < 128; ++i) e.reverbBus[i] = 0.0f;
    masterStageRender(e.master, engineBuses(e), 128);
    for (int i = 0; i < 128; ++i) {
      if (e.masterBus[2 * i] > peakLeft) peakLeft = e.masterBus[2 * i], atLeft = block * 128 + i;
      if (e.masterBus[2 * i + 1] > peakRight)
        peakRight = e.masterBus[2 * i + 1], atRight = block * 128 + i;
    }
  }
  EXPECT_EQ(atLeft, 15375);
  EXPECT_EQ(atRight, 16368);
  EXPECT_NEAR(peakLeft, 0.5625f, 1e-3f);
}

}  // namespace
