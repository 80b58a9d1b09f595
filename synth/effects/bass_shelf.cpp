// Placeholder until the unit lands.
#include "synth/effects/bass_shelf.h"
void bassShelfSetup(BassShelf& s, float p8) {  }
void bassShelfRender(BassShelf& s, float* frames, int n) {  }
