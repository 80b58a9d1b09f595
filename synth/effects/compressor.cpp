// Placeholder until the unit lands.
#include "synth/effects/compressor.h"
void compressorInit(Compressor& c) {  }
void compressorSetParameters(Compressor& c, const float* p) {  }
void compressorProcess(Compressor& c, float* frames, int frameCount, float* detection) {  }
