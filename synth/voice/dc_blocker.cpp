// Placeholder until the unit lands.
#include "synth/voice/dc_blocker.h"
void dcBlockMono(DcBlocker& s, float* buffer, int n) {  }
void dcBlockStereo(DcBlocker& s, float* frames, int n) {  }
