// Placeholder until the unit lands.
#include "synth/voice/shaper.h"
void shaperSetup(Shaper& s, const float* p) {  }
void shaperRenderMono(Shaper& s, float* buffer, int n) {  }
void shaperRenderStereo(Shaper& s, float* frames, int n) {  }
void shaperReset(Shaper& s) {  }
