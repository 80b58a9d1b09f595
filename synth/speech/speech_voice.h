// Speech voice: lyric stepper and formant synthesizer that sings on channel 16.
#pragma once
#include <cstdint>
#include <cstring>

#include "synth/voice/noise.h"

inline constexpr int kSynthValues = 25;   // seven (A, B, C) triples, then voicing, aspiration, frication, bypass
inline constexpr int kElementColumns = 19;
inline constexpr int kElements = 69;
inline constexpr int kPhonemes = 52;

struct Resonator {
  float* coefficients;  // A, B, C
  float y1;
  float y2;
};

struct SpeechVoice {
  float current[kSynthValues];
  float target[kSynthValues];
  Resonator resonators[7];
  float previousExcitation;
  const char* lyrics[64];
  float formantScale;
  int32_t blocksPerFrame;
  uint32_t noiseSeed;
  float noiseMemory;
  int32_t blockCountdown;
  int32_t elementPosition;
  int32_t framesLeft;
  int32_t phoneme;
  int32_t durationMultiplier;
  float interpolationStep;
  const char* textStart;
  const char* textPosition;
  int32_t previousElement;
  int32_t currentElement;
  int32_t waitForNoteStart;
  int32_t waitForNoteEnd;
  float highpassMemory[2];
  Resonator outputResonator;
  // Set up once per engine: the rate's resonator factors, the output resonator's
  // coefficients and the expanded element table.
  float negPiOverRate;
  float twoPiOverRate;
  float outputTriple[3];
  float elementTable[kElements][kElementColumns];
};

struct EngineState;

// Text side.
void speechSetLyrics(EngineState& engine, const char* const* lyricSlots);
void speechStep(SpeechVoice& v);
void speechNoteStartHook(SpeechVoice& v);
void speechNoteEndHook(SpeechVoice& v);
void speechControllerHook(SpeechVoice& v, int controller, int value);

// Synthesis side.
void speechRateSetup(SpeechVoice& v, int32_t sampleRate);
void speechInit(SpeechVoice& v);
void speechReset(SpeechVoice& v);
void computeTarget(SpeechVoice& v, int currentElement, int fromElement, float t, float* destination);
void speechRender(SpeechVoice& v, float* frames, int frameCount);

// Coefficients (A, B, C) of a resonator at frequency and bandwidth in Hz with gain at 0 Hz;
// valid once speechRateSetup has run on v.
void speechResonatorCoefficients(const SpeechVoice& v, float frequency, float bandwidth, float gain, float* triple);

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
