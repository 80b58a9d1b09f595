// Placeholder until the unit lands.
#include "synth/speech/speech_voice.h"
#include "synth/engine_state.h"
void speechSetLyrics(EngineState& engine, const char* const* lyricSlots) {  }
void speechStep(SpeechVoice& v) {  }
void speechNoteStartHook(SpeechVoice& v) {  }
void speechNoteEndHook(SpeechVoice& v) {  }
void speechControllerHook(SpeechVoice& v, int controller, int value) {  }
void speechRateSetup(SpeechVoice& v, int32_t sampleRate) {  }
void speechInit(SpeechVoice& v) {  }
void speechReset(SpeechVoice& v) {  }
void computeTarget(SpeechVoice& v, int currentElement, int fromElement, float t, float* destination) {  }
void speechRender(SpeechVoice& v, float* frames, int frameCount) {  }
