// Patch lookup and the modulation evaluation with its clamp after every entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine_test_support.h"
#include "synth/patch_bank.h"
#include "synth/modulation_reference.h"

namespace {

// The channel's patch is resolved when its program changes and at every reset of the engine.
TEST(PatchBankTest, LookupByProgram) {
  TestPatch a, b, c;
  a.params[0] = 11;
  b.params[0] = 22;
  c.params[0] = 33;
  TestEngine e({a, b});
  EXPECT_EQ(patchForChannel(*e, 0), e.bank.data() + 8);
  e.events({0xC0, 1, 0xC3, 1});
  EXPECT_EQ(patchForChannel(*e, 0)[0], 22);
  EXPECT_EQ(patchForChannel(*e, 3)[0], 22);
  EXPECT_EQ(patchForChannel(*e, 1)[0], 11);
  e.events({0xC0, 5});  // no table entry: program 0 plays
  EXPECT_EQ(patchForChannel(*e, 0)[0], 11);
  EXPECT_EQ(patchLookup(e.bank.data(), 5), patchLookup(e.bank.data(), 0));
  e.events({0xFF});  // the engine's own reset: every channel back to program 0
  EXPECT_EQ(patchForChannel(*e, 3)[0], 11);
  // A new bank: the patches of the new one, also for a program past the old table's end.
  const std::vector<uint8_t> other = buildBank({c, a, b});
  engineInit(*e, other.data(), 44100);
  e.events({0xC0, 2});
  EXPECT_EQ(patchForChannel(*e, 0)[0], 22);
  EXPECT_EQ(patchForChannel(*e, 1)[0], 33);
  EXPECT_EQ(patchForChannel(*e, 1), other.data() + 12);
}

// The entries grouped by parameter give the bits of the entries walked in list order, for the
// voice and the channel side, and so does the evaluation of only the parameters whose sources
// moved, starting from the last values.
TEST(PatchBankTest, PlanMatchesEntriesInListOrder) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    TestPatch p;
    for (uint8_t& b : p.params) b = static_cast<uint8_t>(pick(4) == 0 ? pick(256) : pick(128));
    // Few destinations, so that entries pile up on them; destinations past 87 do nothing.
    const int destinations[] = {0, 1, 5, 58, 59, 60, 87, 88, 200, static_cast<int>(pick(88))};
    for (int k = pick(round < 100 ? 12 : 255); k > 0; --k)
      p.mod(static_cast<uint8_t>(pick(4) == 0 ? pick(256) : pick(13)), static_cast<uint8_t>(pick(128)),
            static_cast<uint8_t>(destinations[pick(10)]));
    TestEngine e({p});
    Voice& v = e->voices[3];
    ModulationPlan plan;
    modulationPlanBuild(plan, patchForChannel(*e, 2));
    const uint8_t* patch = plan.patch;
    float voice[kVoiceParams], channel[kChannelParams], sources[kModulationSources];
    for (int step = 0; step < 4; ++step) {
      // Sources, each moving or not: velocity, controllers, the modulators' outputs, the key.
      if (step == 0 || pick(2)) v.velocity = static_cast<float>(pick(128));
      for (int c = 1; c <= 7; ++c)
        if (step == 0 || pick(4) == 0) e->channelControls[2][c] = static_cast<uint8_t>(pick(128));
      float* outputs[] = {&v.envelopes[0].output, &v.envelopes[1].output, &v.lfos[0].output, &v.lfos[1].output};
      for (float* o : outputs)
        if (step == 0 || pick(2)) *o = static_cast<float>(pick(30000)) * 0.01f - 100.0f;
      if (step == 0 || pick(3) == 0) v.note = pick(128);
      float now[kModulationSources];
      modulationSourceValues(*e, 3, 2, now);
      uint32_t moved = kAllModulationSources;
      if (step == 0) {
        for (int i = 0; i < kVoiceParams; ++i) voice[i] = static_cast<float>(patch[i]);
        for (int i = 0; i < kChannelParams; ++i) channel[i] = static_cast<float>(patch[59 + i]);
      } else {
        moved = modulationSourcesMoved(now, sources);
      }
      std::memcpy(sources, now, sizeof now);
      modulationPlanApply(plan, kVoiceSide, patch, sources, moved, voice);
      modulationPlanApply(plan, kChannelSide, patch + 59, sources, moved, channel);

      float literal[88];
      for (int i = 0; i < 88; ++i) literal[i] = static_cast<float>(patch[i]);
      applyModulation(*e, patch, 0, kVoiceParams, literal, 3, 2);
      applyModulation(*e, patch, 59, kChannelParams, literal + 59, 3, 2);
      ASSERT_EQ(0, std::memcmp(voice, literal, sizeof voice)) << round << " " << step;
      ASSERT_EQ(0, std::memcmp(channel, literal + 59, sizeof channel)) << round << " " << step;
    }
  }
}

// The engine's evaluation of one side of channel ch's patch for voice v: the parameters with
// entries from their patch bytes, the others left as they are.
void evaluateSide(TestEngine& e, int v, int ch, int side, float* params) {
  ModulationPlan plan;
  modulationPlanBuild(plan, patchForChannel(*e, ch));
  float sources[kModulationSources];
  modulationSourceValues(*e, v, ch, sources);
  const uint8_t* base = plan.patch + (side == kVoiceSide ? 0 : kVoiceParams);
  modulationPlanApply(plan, side, base, sources, kAllModulationSources, params);
}

TEST(PatchBankTest, ModulationSourcesAmountsAndClampOrder) {
  TestPatch p;
  for (int i = 0; i < 59; ++i) p.params[i] = 10;
  p.params[14] = 100;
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
  evaluateSide(e, 0, 0, kVoiceSide, params);
  EXPECT_EQ(params[10], 0.0f);
  EXPECT_FALSE(std::signbit(params[10]));
  EXPECT_EQ(params[11], 10.0f);
  EXPECT_EQ(params[12], 0.0f);  // key of note 36 is -24: 10 - 23.625 clamps to 0
  EXPECT_EQ(params[13], 0.0f);
  EXPECT_EQ(params[14], 128.0f);  // 100 + 98.4375 stops at 128
  EXPECT_EQ(params[15], 16.25f);
  float channel[29] = {};
  evaluateSide(e, 0, 0, kChannelSide, channel);
  EXPECT_EQ(channel[0], 125.015625f);  // controller 7 at its initial 127
  for (int i = 1; i < 29; ++i) EXPECT_EQ(channel[i], 0.0f);
}

TEST(PatchBankTest, ClampFollowsEachEntry) {
  TestPatch p;
  // -20 then +15 on a parameter of 10: clamped to 0 in between, so it ends at 15, not 5.
  p.params[3] = 10;
  p.mod(1, 0, 3).mod(2, 96, 3);
  TestEngine e({p});
  e->channelControls[0][1] = 20;
  e->channelControls[0][2] = 30;
  float params[59] = {};
  evaluateSide(e, 0, 0, kVoiceSide, params);
  EXPECT_EQ(params[3], 15.0f);
  // Key of note 60 is +24; every source number from 12 up reads it.
  float sources[kModulationSources];
  modulationSourceValues(*e, 5, 0, sources);
  EXPECT_EQ(sources[12], -96.0f);
  e->voices[5].note = 60;
  modulationSourceValues(*e, 5, 0, sources);
  EXPECT_EQ(sources[12], 24.0f);
}

}  // namespace
