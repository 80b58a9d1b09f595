// Oscillator: eight waveforms, box-filtered TriSaw and Pulse, folded Sine, filtered Noise.
#pragma once
#include <cstdint>
#include "synth/rate_constants.h"

// Oscillator waveforms (the waveform parameter AND 7).
enum Waveform : int {
  kWaveOff = 0,
  kWaveTriSaw = 1,
  kWavePulse = 2,
  kWaveSine = 3,
  kWaveNoise = 4,
  kWaveFmSine = 5,
  kWaveAuxIn1 = 6,
  kWaveAuxIn2 = 7
};

struct Oscillator {
  int32_t waveform;
  int32_t ring;
  uint32_t phase;
  uint32_t increment;
  uint32_t colorPhase;
  float noiseCoefficient;
  float noiseDamping;
  uint32_t noiseSeed;
  float level;
  float noiseLow;
  float noiseBand;
  float pitch;
  float detune;
};

// p: waveform, ring, transpose, detune, color, level. Expects pitch to be set.
void oscillatorSetup(Oscillator& osc, const float* p, const RateConstants& rate);
void oscillatorRetune(Oscillator& osc, const RateConstants& rate);
// The part of oscillatorRetune that follows the pitch: the phase increment.
void oscillatorRetunePitch(Oscillator& osc, const RateConstants& rate);
void oscillatorReset(Oscillator& osc, int index);
// The render is written over lanes in oscillator_render.h (oscillatorRender<W> and
// oscillatorRenderMany<W> at a block render width).
