// LFO: five waveforms with polarity, key sync, one-shot and sample-and-hold, stepped per block.
#pragma once
#include <cstdint>

// LFO waveforms (the waveform parameter AND 7; 5 to 7 are Saw).
enum LfoWaveform : int { kLfoSaw = 0, kLfoTriangle = 1, kLfoSquare = 2, kLfoSine = 3, kLfoSampleHold = 4 };

struct Lfo {
  float output;
  int32_t waveform;
  int32_t keySync;
  int32_t oneShot;
  uint32_t rate;
  uint32_t phase;
  uint32_t startPhase;
  float amount;
  float offset;
  uint32_t seed;
  uint32_t lastPhase;
};

// p: waveform, key sync, one-shot, rate, start phase, polarity, amplify.
void lfoSetup(Lfo& lfo, const float* p);
void lfoStep(Lfo& lfo);
// lfoStep in two halves, so that the sines of many LFOs can be computed together: all of the
// step but the Sine waveform's output, for which it gives the argument of its fastSin and
// returns true; lfoSineOutput then sets the output from that fastSin value.
bool lfoStepExceptSine(Lfo& lfo, float& sineArgument);
void lfoSineOutput(Lfo& lfo, float sine);
// seed: the sample-and-hold state to start from (the engine draws it).
void lfoInit(Lfo& lfo, uint32_t seed);
void lfoNoteStart(Lfo& lfo);

