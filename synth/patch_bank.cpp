// Placeholder until the unit lands.
#include "synth/patch_bank.h"
const uint8_t* patchForChannel(const EngineState& state, int channel) { return nullptr; }
float modulationSource(const EngineState& state, int source, int voice, int channel) { return {}; }
void applyModulation(const EngineState& state, const uint8_t* patch, int first, int count, float* params, int sourceVoice, int sourceChannel) {  }
