// Patch lookup and the modulation evaluation with its clamp after every entry.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_test_support.h"
#include "synth/patch_bank.h"

namespace {

TEST(PatchBankTest, LookupByProgram) {
  TestPatch a, b;
  a.params[0] = 11;
  b.params[0] = 22;
  TestEngine e({a, b});
  EXPECT_EQ(patchForChannel(*e, 0), e.bank.data() + 8);
  e->channelControls[0][0] = 1;
  EXPECT_EQ(patchForChannel(*e, 0)[0], 22);
  e->channelControls[0][0] = 5;  // no table entry: program 0 plays
  EXPECT_EQ(patchForChannel(*e, 0)[0], 11);
}

TEST(PatchBankTest, ModulationSourcesAmountsAndClampOrder) {
  TestPatch p;
  p.mod(1, 0, 10).mod(1, 64, 11).mod(7, 127, 59).mod(12, 127, 12).mod(200, 127, 13)
      .mod(0, 127, 14).mod(9, 127, 88).mod(1, 96, 15).mod(1, 72, 15);
  TestEngine e({p});
  e->channelControls[0][1] = 10;
  e->voices[0].note = 36;
  e->voices[0].velocity = 100.0f;
  float params[59];
  for (float& x : params) x = 10.0f;
  params[14] = 100.0f;
  // Source 1 is 10: entry one subtracts it fully, the amount 64 entry does nothing,
  // 10 + 10 * 0.5 = 15 then + 10 * 0.125.
  applyModulation(*e, patchForChannel(*e, 0), 0, 59, params, 0, 0);
  EXPECT_EQ(params[10], 0.0f);
  EXPECT_FALSE(std::signbit(params[10]));
  EXPECT_EQ(params[11], 10.0f);
  EXPECT_EQ(params[12], 0.0f);  // key of note 36 is -24: 10 - 23.625 clamps to 0
  EXPECT_EQ(params[13], 0.0f);
  EXPECT_EQ(params[14], 128.0f);  // 100 + 98.4375 stops at 128
  EXPECT_EQ(params[15], 16.25f);
  float channel[29] = {};
  applyModulation(*e, patchForChannel(*e, 0), 59, 29, channel, 0, 0);
  EXPECT_EQ(channel[0], 125.015625f);  // controller 7 at its initial 127
  for (int i = 1; i < 29; ++i) EXPECT_EQ(channel[i], 0.0f);
}

TEST(PatchBankTest, ClampFollowsEachEntry) {
  TestPatch p;
  // -20 then +15 on a parameter of 10: clamped to 0 in between, so it ends at 15, not 5.
  p.mod(1, 0, 3).mod(2, 96, 3);
  TestEngine e({p});
  e->channelControls[0][1] = 20;
  e->channelControls[0][2] = 30;
  float params[59] = {};
  params[3] = 10.0f;
  applyModulation(*e, patchForChannel(*e, 0), 0, 59, params, 0, 0);
  EXPECT_EQ(params[3], 15.0f);
  // Key of note 60 is +24.
  EXPECT_EQ(modulationSource(*e, 12, 5, 0), -96.0f);
  e->voices[5].note = 60;
  EXPECT_EQ(modulationSource(*e, 255, 5, 0), 24.0f);
}

}  // namespace
