// Placeholder until the unit lands.
#include "synth/voice/lfo.h"
void lfoSetup(Lfo& lfo, const float* p) {  }
void lfoStep(Lfo& lfo) {  }
void lfoInit(Lfo& lfo) {  }
void lfoNoteStart(Lfo& lfo) {  }
uint32_t lfoSeedSource() { return {}; }
void lfoFixSeed(bool fixed, uint32_t value) {  }
