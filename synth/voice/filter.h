// Filter: two-pass state-variable filter with five outputs, or a four-pole ladder low-pass.
#pragma once
#include <cstdint>
#include "synth/rate_constants.h"

// Filter types (the type parameter AND 7): the state-variable filter's five outputs, then the
// four-pole forms.
enum FilterType : int {
  kFilterBypass = 0,
  kFilterLowPass = 1,
  kFilterBandPass = 2,
  kFilterHighPass = 3,
  kFilterNotch = 4,
  kFilterPeak = 5,
  kFilterLowPass4 = 6,
  kFilterHighPass4 = 7
};

struct Filter {
  int32_t type;
  float cutoff;
  float damping;
  float poleFeedback;
  float poleGain;
  float resonance;
  float low;
  float band;
  float stages[5];
  int32_t stride;
};

// p: type, cutoff, resonance.
void filterSetup(Filter& f, const float* p, const RateConstants& rate);
void filterClear(Filter& f);
// The render is written over lanes in filter_render.h (filterRender<W> and filterRenderMany<W>
// at a block render width).
