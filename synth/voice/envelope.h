// Envelope: attack, decay, sustain, release, stepped once per block on the 0-128 scale.
#pragma once
#include <cstdint>

enum EnvelopeStage : int32_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

struct Envelope {
  float output;
  int32_t stage;
  float level;
  float attackStep;
  float decayFactor;
  float sustainLevel;
  float sustainFactor;
  float releaseFactor;
  float amplify;
};

// p: attack, decay, sustain level, sustain time, release, amplify.
void envelopeSetup(Envelope& env, const float* p);
void envelopeStep(Envelope& env, int32_t gate);
void envelopeInit(Envelope& env);
