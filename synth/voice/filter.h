// Filter: two-pass state-variable filter with five outputs, or a four-pole ladder low-pass.
#pragma once
#include <cstdint>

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
void filterSetup(Filter& f, const float* p);
// Sample k is read at in + k*stride and written at out + k*stride; in may equal out.
void filterRender(Filter& f, const float* in, float* out, int n);
void filterClear(Filter& f);
