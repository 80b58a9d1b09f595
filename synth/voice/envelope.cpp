// Envelope: attack, decay, sustain, release on the 0-128 scale, stepped once per block.
#include "synth/voice/envelope.h"

#include "synth/voice/fast_math.h"

namespace {
// Shapes a level with a gate-driven stage machine. envelopeSetup turns parameters into per-step
// increments and factors; envelopeStep applies the one for the current stage and scales the level
// into output. Stage and level persist between steps, so a new setup does not restart the
// envelope.
constexpr float kIdleLevel = 0.0001220703125f;  // 2^-13 of the 0-128 range
constexpr float kFullLevel = 128.0f;

inline void goIdle(Envelope& env) {
  env.level = 0.0f;
  env.stage = Idle;
}
}  // namespace

void envelopeSetup(Envelope& env, const float* p) {
  // Parameter 0 gives 128, full level in one step; 128 gives 1/32, or 4096 steps from zero.
  env.attackStep = exp2(7.0f - 0.09375f * p[0]);
  // This is 1 - 2^(-11p/128): 0 at p = 0, so decay reaches the sustain level in one step, and
  // about 0.9995 at p = 128.
  env.decayFactor = 1.0f - exp2Range11(1.0f - p[1] * 0.0078125f);
  env.sustainLevel = p[2];
  // 64 gives a factor of 1, which holds the level; lower values fade it, higher ones raise it.
  env.sustainFactor = exp2((p[3] - 64.0f) * 0.0019374999683350325f);
  env.releaseFactor = 1.0f - exp2Range11(1.0f - p[4] * 0.0078125f);
  env.amplify = p[5] * 0.0078125f;
}

void envelopeStep(Envelope& env, int32_t gate) {
  // A stage change "and continue" runs the new stage's handler within the same step.
  for (bool again = true; again;) {
    // At most one extra pass follows, because the stage entered handles the same gate without
    // continuing again.
    again = false;
    switch (env.stage) {
      case Idle:
        if (gate) {
          env.stage = Attack;
          again = true;
        } else {
          env.level = 0.0f;
        }
        break;
      case Attack:
        if (gate) {
          env.level = env.level + env.attackStep;
          if (env.level >= kFullLevel) {
            env.level = kFullLevel;
            env.stage = Decay;
          }
        } else {
          env.stage = Release;
          again = true;
        }
        break;
      case Decay:
        if (gate) {
          env.level = env.level * env.decayFactor;
          if (env.level <= env.sustainLevel) {
            env.level = env.sustainLevel;
            env.stage = Sustain;
          } else if (env.level <= kIdleLevel) {
            goIdle(env);
          }
        } else {
          env.stage = Release;
          again = true;
        }
        break;
      case Sustain:
        if (gate) {
          env.level = env.level * env.sustainFactor;
          if (env.level <= kIdleLevel) {
            goIdle(env);
          } else if (env.level >= kFullLevel) {
            env.level = kFullLevel;
          }
        } else {
          env.stage = Release;
          again = true;
        }
        break;
      case Release:
        if (gate) {
          // The level is kept, so a retriggered attack climbs from wherever the release had got
          // to.
          env.stage = Attack;
          again = true;
        } else {
          env.level = env.level * env.releaseFactor;
          // Without this cutoff a factor just below 1 would leave a long, tiny tail.
          if (env.level <= kIdleLevel) goIdle(env);
        }
        break;
      default:
        goIdle(env);
        break;
    }
  }
  env.output = env.level * env.amplify;
}

void envelopeInit(Envelope& env) { env.stage = Idle; }
