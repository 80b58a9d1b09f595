// Placeholder until the unit lands.
#include "synth/voice/oscillator.h"
void oscillatorSetup(Oscillator& osc, const float* p) {  }
void oscillatorRetune(Oscillator& osc) {  }
void oscillatorReset(Oscillator& osc, int index) {  }
void oscillatorRender(Oscillator& osc, float* buffer, int n) {  }
