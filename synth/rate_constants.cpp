// Placeholder until the unit lands.
#include "synth/rate_constants.h"
void rateConstantsCompute(int32_t sampleRate) {  }
RateConstants gRate;
