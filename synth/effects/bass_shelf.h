// Bass shelf: a 150 Hz low-shelving biquad that can only boost.
#pragma once
#include <cstdint>
#include "synth/rate_constants.h"

struct BassShelf {
  int32_t enabled;
  float a1, a2, b0, b1, b2;
  float x1Left, x1Right, x2Left, x2Right;
  float y1Left, y1Right, y2Left, y2Right;
};

void bassShelfSetup(BassShelf& s, float p8, const RateConstants& rate);
// The render is written over lanes in bass_shelf_render.h (bassShelfRenderMany<W> at a block
// render width).
