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
// Sample k is read at in + k*stride and written at out + k*stride; in may equal out.
void filterRender(Filter& f, const float* in, float* out, int n);
void filterClear(Filter& f);
// Renders count independent filters side by side, filter k from in[k] into out[k] (n samples
// each, consecutive). Each filter computes exactly what filterRender gives it; running
// several at once lets their recursions overlap. in[k] may equal out[k].
void filterRenderMany(Filter* const* f, const float* const* in, float* const* out, int count, int n);
