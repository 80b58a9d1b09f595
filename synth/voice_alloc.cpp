// Placeholder until the unit lands.
#include "synth/voice_alloc.h"
int allocateVoice(EngineState& state, int channel, int note, int velocity) { return {}; }
void voiceEvaluate(EngineState& state, int v) {  }
void voiceControlUpdate(Voice& voice) {  }
void voiceNoteStart(Voice& voice, int note, int velocity) {  }
void voiceRelease(Voice& voice) {  }
void voiceReset(Voice& voice) {  }
