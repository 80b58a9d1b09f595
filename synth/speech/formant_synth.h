// Formant synthesizer of the singing voice: element targets, the coloured noise and the resonator bank.
#pragma once
#include <cstdint>
#include <cstring>

#include "synth/speech/tables.h"
#include "synth/voice/noise.h"

inline constexpr int kSynthValues = 25;  // seven (A, B, C) triples, then voicing, aspiration, frication, bypass

struct Resonator {
  float* coefficients;  // A, B, C
  float y1;
  float y2;
};

struct FormantSynth {
  float current[kSynthValues];
  float target[kSynthValues];
  Resonator resonators[7];
  float previousExcitation;
  float formantScale;
  uint32_t noiseSeed;
  float noiseMemory;
  float highpassMemory[2];
  Resonator outputResonator;
  // Set up once per engine: the rate's resonator factors, the output resonator's
  // coefficients and the expanded element table.
  float negPiOverRate;
  float twoPiOverRate;
  float outputTriple[3];
  float elementTable[kElements][kElementColumns];
};

void formantRateSetup(FormantSynth& s, int32_t sampleRate);
// Expands the element table and sets both coefficient sets to the pause element at 0 Hz (the
// scale is still 0 then), the scale to 1 and the output resonator's coefficients.
void formantInit(FormantSynth& s);
// Both coefficient sets to the pause element at the current scale.
void formantReset(FormantSynth& s);
// The coefficient set between two elements at t, from currentElement (t = 0) to fromElement.
void computeTarget(FormantSynth& s, int currentElement, int fromElement, float t, float* destination);
// Renders frameCount stereo frames in place from the excitation in the left samples, moving
// the running coefficients from current to target over the block.
void formantRender(FormantSynth& s, float* frames, int frameCount);

// Coefficients (A, B, C) of a resonator at frequency and bandwidth in Hz with gain at 0 Hz;
// valid once formantRateSetup has run on s.
void speechResonatorCoefficients(const FormantSynth& s, float frequency, float bandwidth, float gain, float* triple);

// One output of a resonator: y = A x + B y1 + C y2.
inline float resonatorStep(const float* abc, float& y1, float& y2, float x) {
  float y = abc[0] * x + abc[1] * y1 + abc[2] * y2;
  y2 = y1;
  y1 = y;
  return y;
}

// One draw of the low-pass coloured noise source, uniform white noise through a one-pole.
inline float speechNoiseDraw(uint32_t& seed, float& memory) {
  seed = noiseNext(seed);
  uint32_t bits = 0x40000000u | (seed >> 9);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  float u = f - 3.0f;
  memory = u + 0.75f * memory;
  return 0.25f * memory;
}
