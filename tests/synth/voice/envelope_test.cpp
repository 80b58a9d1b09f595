// Envelope: set-up curves and the stage sequences, including the "and continue" transitions.
#include "synth/voice/envelope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// attack, decay, sustain level, sustain time, release, amplify
Envelope makeEnvelope(float a, float d, float sl, float st, float r, float amp = 128.0f) {
  Envelope env{};
  envelopeInit(env);
  const float p[6] = {a, d, sl, st, r, amp};
  envelopeSetup(env, p);
  return env;
}

TEST(EnvelopeTest, SetupCurves) {
  struct Case { float p; float attack, decay, sustain; };
  const Case cases[] = {{0.0f, 128.0f, 0.0f, 0.917640f},
                        {64.0f, 2.0f, 1.0f - 0.0220970869f, 1.0f},
                        {128.0f, 0.03125f, 1.0f - 0.00048828125f, 1.089752f}};
  for (const Case& c : cases) {
    Envelope env = makeEnvelope(c.p, c.p, 50.0f, c.p, c.p, c.p);
    EXPECT_FLOAT_EQ(env.attackStep, c.attack) << c.p;
    EXPECT_FLOAT_EQ(env.decayFactor, c.decay) << c.p;
    EXPECT_FLOAT_EQ(env.releaseFactor, c.decay) << c.p;
    EXPECT_NEAR(env.sustainFactor, c.sustain, 2e-5f) << c.p;
    EXPECT_EQ(env.sustainLevel, 50.0f);
    EXPECT_EQ(env.amplify, c.p * 0.0078125f);
  }
  EXPECT_EQ(makeEnvelope(0, 0, 0, 64.0f, 0).sustainFactor, 1.0f);
}

struct Step { int32_t gate; float level; int32_t stage; };

void runSequence(Envelope env, const std::vector<Step>& steps, const char* name) {
  for (size_t i = 0; i < steps.size(); ++i) {
    envelopeStep(env, steps[i].gate);
    EXPECT_NEAR(env.level, steps[i].level, 2e-3f) << name << " step " << i;
    EXPECT_EQ(env.stage, steps[i].stage) << name << " step " << i;
    EXPECT_EQ(env.output, env.level * env.amplify) << name << " step " << i;
  }
}

TEST(EnvelopeTest, StageSequences) {
  // Attack and decay in one block each, then a held sustain.
  runSequence(makeEnvelope(0, 0, 100, 64, 64, 64),
              {{1, 128, Decay}, {1, 100, Sustain}, {1, 100, Sustain}, {1, 100, Sustain}}, "instant");
  // A swelling sustain stops at full level.
  runSequence(makeEnvelope(0, 0, 100, 127, 64),
              {{1, 128, Decay}, {1, 100, Sustain}, {1, 108.8290f, Sustain}, {1, 118.4375f, Sustain},
               {1, 128, Sustain}, {1, 128, Sustain}},
              "swell");
  // Releasing during the attack applies one release factor in the same step; a new gate
  // re-attacks from the level reached.
  const float rf = 1.0f - 0.0220970869f;
  runSequence(makeEnvelope(64, 64, 100, 64, 64),
              {{1, 2, Attack}, {1, 4, Attack}, {0, 4 * rf, Release}, {0, 4 * rf * rf, Release},
               {1, 4 * rf * rf + 2, Attack}},
              "release in attack");
  // Sustain level 0: the decay runs on to the idle threshold although the key is held.
  Envelope held = makeEnvelope(0, 40, 0, 64, 64);
  envelopeStep(held, 1);
  int steps = 0;
  while (held.stage == Decay && steps < 10000) {
    envelopeStep(held, 1);
    ++steps;
  }
  EXPECT_EQ(held.stage, Idle);
  EXPECT_EQ(held.level, 0.0f);
  EXPECT_GT(steps, 100);
  runSequence(held, {{1, 128, Decay}}, "attack from idle in the same step");
  // Release factor 0 drops from sustain to idle in one step; an idle envelope without gate stays 0.
  runSequence(makeEnvelope(0, 0, 100, 64, 0),
              {{1, 128, Decay}, {1, 100, Sustain}, {0, 0, Idle}, {0, 0, Idle}}, "instant release");
  // A fading sustain falls to idle once it reaches 2^-13.
  Envelope fade = makeEnvelope(0, 0, 0.0002f, 0, 64);
  envelopeStep(fade, 1);
  envelopeStep(fade, 1);
  EXPECT_EQ(fade.stage, Sustain);
  envelopeStep(fade, 1);
  EXPECT_EQ(fade.stage, Sustain);
  for (int i = 0; i < 10 && fade.stage == Sustain; ++i) envelopeStep(fade, 1);
  EXPECT_EQ(fade.stage, Idle);
  EXPECT_EQ(fade.level, 0.0f);
}

TEST(EnvelopeTest, SlowAttackIsLinear) {
  Envelope env = makeEnvelope(120, 64, 100, 64, 64);
  for (int n = 1; n <= 200; ++n) {
    envelopeStep(env, 1);
    ASSERT_NEAR(env.level, n * 0.0525560f, 2e-5f * n) << n;
    ASSERT_EQ(env.stage, Attack);
  }
}

}  // namespace
