// Placeholder until the unit lands.
#include "synth/engine.h"
void engineInit(EngineState& state, const uint8_t* patchBank, int32_t sampleRate) {  }
void engineLoadSettings(EngineState& state, const uint8_t* settings) {  }
void engineRender(EngineState& state, float* out, int32_t frameCount, float* outRight, int32_t add) {  }
void engineProcessEvents(EngineState& state, const uint8_t* stream) {  }
void engineSetMeterMode(EngineState& state, int32_t mode) {  }
void engineGetChannelLevel(EngineState& state, int32_t channel, float& left, float& right) {  }
void engineGetMasterLevel(EngineState& state, float& left, float& right) {  }
void engineGetVoiceCounts(EngineState& state, int32_t* counts) {  }
void engineGetPrograms(EngineState& state, int32_t* programs) {  }
uint32_t engineStateSize() { return {}; }
int32_t engineBlockLength(EngineState& state) { return {}; }
SpeechVoice& engineSpeechState(EngineState& state) { static SpeechVoice s{}; return s; }
void controlStep(EngineState& state) {  }
void renderBlock(EngineState& state, int count) {  }
void measureLevel(EngineState& state, const float* frames, int count, float* level) {  }
EngineState* gEngine;
