// Bass shelf: a 150 Hz low-shelving biquad (shelf slope 1) that can only boost.
#include "synth/effects/bass_shelf.h"

#include <cmath>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

void bassShelfSetup(BassShelf& s, float p8, const RateConstants& rate) {
  s.enabled = roundToInt(p8);
  if (s.enabled == 0) return;  // bypassed; coefficients and memories are kept
  float a = exp2(p8 / 128.0f);  // low-frequency gain a*a, up to 4
  float c = rate.shelfCos;
  float k = std::sqrt(2.0f * a) * rate.shelfSin;
  float a0 = (a + 1.0f) + (a - 1.0f) * c + k;
  s.b0 = a * ((a + 1.0f) - (a - 1.0f) * c + k) / a0;
  s.b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c) / a0;
  s.b2 = a * ((a + 1.0f) - (a - 1.0f) * c - k) / a0;
  s.a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c) / a0;
  s.a2 = ((a + 1.0f) + (a - 1.0f) * c - k) / a0;
}
