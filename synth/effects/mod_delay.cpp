// Placeholder until the unit lands.
#include "synth/effects/mod_delay.h"
void modDelayReset(ModDelay& d) {  }
void modDelaySetParameters(ModDelay& d, const float* q) {  }
void modDelayProcessStereoInPlace(ModDelay& d, float* frames, int frameCount) {  }
void modDelayProcessMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput, int frameCount) {  }
