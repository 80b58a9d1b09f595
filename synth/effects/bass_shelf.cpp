// Bass shelf: a 150 Hz low-shelving biquad (shelf slope 1) that can only boost.
#include "synth/effects/bass_shelf.h"

#include <cmath>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

void bassShelfSetup(BassShelf& s, float p8) {
  s.enabled = roundToInt(p8);
  if (s.enabled == 0) return;  // bypassed; coefficients and memories are kept
  float a = exp2(p8 / 128.0f);  // low-frequency gain a*a, up to 4
  float c = gRate.shelfCos;
  float k = std::sqrt(2.0f * a) * gRate.shelfSin;
  float a0 = (a + 1.0f) + (a - 1.0f) * c + k;
  s.b0 = a * ((a + 1.0f) - (a - 1.0f) * c + k) / a0;
  s.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c) / a0;
  s.b2 = a * ((a + 1.0f) - (a - 1.0f) * c - k) / a0;
  s.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c) / a0;
  s.a2 = ((a + 1.0f) + (a - 1.0f) * c - k) / a0;
}

void bassShelfRender(BassShelf& s, float* frames, int n) {
  if (s.enabled == 0) return;
  const float b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
  float x1l = s.x1Left, x2l = s.x2Left, y1l = s.y1Left, y2l = s.y2Left;
  float x1r = s.x1Right, x2r = s.x2Right, y1r = s.y1Right, y2r = s.y2Right;
  for (int i = 0; i < n; ++i) {
    // Direct form I; the offset input is what the memory keeps.
    float x = frames[2 * i] + denormalOffset;
    float y = b0 * x + b1 * x1l + b2 * x2l - a1 * y1l - a2 * y2l;
    x2l = x1l;
    x1l = x;
    y2l = y1l;
    y1l = y;
    frames[2 * i] = y;
    x = frames[2 * i + 1] + denormalOffset;
    y = b0 * x + b1 * x1r + b2 * x2r - a1 * y1r - a2 * y2r;
    x2r = x1r;
    x1r = x;
    y2r = y1r;
    y1r = y;
    frames[2 * i + 1] = y;
  }
  s.x1Left = x1l;
  s.x2Left = x2l;
  s.y1Left = y1l;
  s.y2Left = y2l;
  s.x1Right = x1r;
  s.x2Right = x2r;
  s.y1Right = y1r;
  s.y2Right = y2r;
}
