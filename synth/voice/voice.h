// Voice: three oscillators, two filters, a shaper, two envelopes, two LFOs; set-up and render.
#pragma once
#include <cstdint>
#include "synth/patch_layout.h"
#include "synth/voice/dc_blocker.h"
#include "synth/voice/envelope.h"
#include "synth/voice/filter.h"
#include "synth/voice/lfo.h"
#include "synth/voice/oscillator.h"
#include "synth/voice/shaper.h"


// Routings of the voice's two filters.
enum Route : int { kRouteSingle = 0, kRouteSerial = 1, kRouteParallel = 2 };

struct Voice {
  int32_t note;
  float velocity;
  int32_t gate;
  float gain;
  float gainStep;
  float transpose;
  int32_t route;
  float panLeft;
  float panRight;
  float balance1;
  float balance2;
  int32_t resetMode;
  Oscillator oscillators[3];
  Filter filters[2];
  Envelope envelopes[2];
  Lfo lfos[2];
  Shaper shaper;
  DcBlocker dcBlocker;
};

// Pushes 59 evaluated parameters into the voice's units.
void voiceSetup(Voice& v, const float* p, const RateConstants& rate);
// The same as voiceSetup(v, p) when previous holds the parameters of the voice's last set-up
// and its note is the one that set-up or the note start after it saw: only the units whose
// parameters changed are set up again.
void voiceSetupChanged(Voice& v, const float* previous, const float* p, const RateConstants& rate);
// The same with the parameters whose bits changed given as a mask (bit i: p[i]).
void voiceSetupParams(Voice& v, const float* p, uint64_t changed, const RateConstants& rate);
// The exponents whose exp2 voiceSetupParams(v, p, changed) takes block after block, into
// exponents (at most kSetupExponents): the oscillators' noise coefficients and pitches and the
// filters' cutoffs. A control step works them out for all its voices at once ahead of their
// set-ups; one that differed from the set-up's own would cost it only its own computation.
inline constexpr int kSetupExponents = 8;
int voiceSetupExponents(const Voice& v, const float* p, uint64_t changed, float* exponents);
// Every unit of the voice at its start: oscillators at phase 0 with their noise seeds,
// envelopes idle, filters, shaper and DC blocker cleared, and the LFOs at phase 0 with the
// sample-and-hold seeds seed0 and seed1.
void voiceReset(Voice& v, uint32_t seed0, uint32_t seed1);
// True when an oscillator reads the aux buses, which lower channels fill in the same block.
bool voiceReadsAux(const Voice& v);
// The render is written over lanes in voice_render.h: voiceRenderMany<W>, the mono signal of
// several voices side by side, and voiceMixOut<W>, the pan of one into a stereo buffer.
