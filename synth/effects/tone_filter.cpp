// Placeholder until the unit lands.
#include "synth/effects/tone_filter.h"
void toneFilterSetup(ToneFilter& t, float value11, float value12) {  }
void toneFilterRender(ToneFilter& t, float* frames, int n) {  }
