// Placeholder until the unit lands.
#include "synth/voice/filter.h"
void filterSetup(Filter& f, const float* p) {  }
void filterRender(Filter& f, const float* in, float* out, int n) {  }
void filterClear(Filter& f) {  }
