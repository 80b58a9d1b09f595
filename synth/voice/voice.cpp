// Placeholder until the unit lands.
#include "synth/voice/voice.h"
void voiceSetup(Voice& v, const float* p) {  }
void voiceRender(Voice& v, int n) {  }
