// The oscillators and the many-value fast math at every lane width this build and processor have.
#pragma once
#include <vector>

#include "synth/voice/oscillator.h"

struct VoiceUnitsAtWidth {
  int width;
  void (*oscillatorRenderMany)(Oscillator* const* osc, float* const* buffers, int count, int n,
                               const float* const* aux);
  void (*fastSinMany)(const float* x, float* out, int n);
  void (*fastSinPolyMany)(const float* y, float* out, int n);
  void (*fastAtanMany)(const float* x, float* out, int n);
  void (*exp2Many)(const float* x, float* out, int n);
};

// Widths 1 and 4, and 8 where the build has its AVX2 code and the processor runs it.
std::vector<VoiceUnitsAtWidth> voiceUnitsAtEveryWidth();

#if defined(BW_TEST_WIDTH_8)
// Built for AVX2: call only where the processor has it.
VoiceUnitsAtWidth voiceUnitsAtWidth8();
#endif
