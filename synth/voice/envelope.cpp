// Placeholder until the unit lands.
#include "synth/voice/envelope.h"
void envelopeSetup(Envelope& env, const float* p) {  }
void envelopeStep(Envelope& env, int32_t gate) {  }
void envelopeInit(Envelope& env) {  }
