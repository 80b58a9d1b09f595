// Speech voice: the lyric stepper that sings on channel 16 through the formant synthesizer.
#pragma once
#include <cstdint>

#include "synth/speech/formant_synth.h"

struct SpeechVoice {
  FormantSynth synth;
  const char* lyrics[64];
  int32_t blocksPerFrame;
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
};

// Text side.
void speechSetLyrics(SpeechVoice& v, const char* const* lyricSlots);
void speechStep(SpeechVoice& v);
void speechNoteStartHook(SpeechVoice& v);
void speechNoteEndHook(SpeechVoice& v);
void speechControllerHook(SpeechVoice& v, int controller, int value);

// The whole voice: set-up at a rate, first start (lyric 0), and the return to the pause.
inline void speechRateSetup(SpeechVoice& v, int32_t sampleRate) { formantRateSetup(v.synth, sampleRate); }
void speechInit(SpeechVoice& v);
void speechReset(SpeechVoice& v);
inline void speechRender(SpeechVoice& v, float* frames, int frameCount) { formantRender(v.synth, frames, frameCount); }
