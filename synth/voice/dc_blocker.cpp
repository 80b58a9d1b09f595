// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#include "synth/voice/dc_blocker.h"

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {
// Adding and removing the offset in single precision flushes magnitudes below about 2^-42 to 0.
inline float dcStep(float x, float& x1, float& y1, float r) {
  float y = x - x1 + r * y1;
  y = (y + denormalOffset) - denormalOffset;
  x1 = x;
  y1 = y;
  return y;
}
}  // namespace

void dcBlockMono(DcBlocker& s, float* buffer, int n) {
  const float r = gRate.dcCoefficient;
  float x1 = s.x1Left, y1 = s.y1Left;
  for (int i = 0; i < n; ++i) buffer[i] = dcStep(buffer[i], x1, y1, r);
  s.x1Left = x1;
  s.y1Left = y1;
}

void dcBlockStereo(DcBlocker& s, float* frames, int n) {
  const float r = gRate.dcCoefficient;
  float xl = s.x1Left, yl = s.y1Left, xr = s.x1Right, yr = s.y1Right;
  for (int i = 0; i < n; ++i) {
    frames[2 * i] = dcStep(frames[2 * i], xl, yl, r);
    frames[2 * i + 1] = dcStep(frames[2 * i + 1], xr, yr, r);
  }
  s.x1Left = xl;
  s.y1Left = yl;
  s.x1Right = xr;
  s.y1Right = yr;
}
