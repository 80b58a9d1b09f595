// Modulated delay: stereo feedback delay swept by a triangle LFO (chorus, flanger, echo).
#pragma once
#include <cstdint>
#include "synth/rate_constants.h"

struct ModDelay {
  float* bufferLeft;
  float* bufferRight;
  int32_t mask;
  int32_t writeIndex;
  int32_t delayLeft;
  int32_t delayRight;
  uint32_t phase;
  uint32_t increment;
  uint32_t phaseOffset;
  uint32_t depth;
  float feedback;
  float dry;
  float mix;
};

void modDelayReset(ModDelay& d);
// q: mix, feedback, left time, right time, LFO rate, LFO depth, right LFO phase.
void modDelaySetParameters(ModDelay& d, const float* q, const RateConstants& rate);
// The render is written over lanes in mod_delay_render.h (modDelayProcessStereoInPlace<W>
// and modDelayProcessMonoSend<W> at a block render width).
