// Placeholder until the unit lands.
#include "synth/effects/master_reverb.h"
void masterReverbClear(MasterReverb& r) {  }
void masterReverbSetParameters(MasterReverb& r, const float* p) {  }
void masterReverbProcess(MasterReverb& r, const float* reverbBus, float* masterBus, int frameCount) {  }
void masterReverbResetState(MasterReverb& r) {  }
