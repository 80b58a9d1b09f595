// Speech voice: lyric stepper and formant synthesizer that sings on channel 16.
#pragma once
#include <cstdint>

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
