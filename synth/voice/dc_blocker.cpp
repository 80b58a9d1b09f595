// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#include "synth/voice/dc_blocker.h"

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/simd_lanes.h"

namespace {
// Adding and removing the offset in single precision flushes magnitudes below about 2^-42 to 0.
inline float dcStep(float x, float& x1, float& y1, float r) {
  float y = x - x1 + r * y1;
  y = (y + denormalOffset) - denormalOffset;
  x1 = x;
  y1 = y;
  return y;
}

// Up to 4*V blockers in SIMD lanes; unused lanes repeat the first one into a scratch buffer.
template <int V>
void dcBlockLanes(DcBlocker* const* s, float* const* buffers, int lanes, int n) {
  float spare[kMaxBlock];
  const float* in[4 * V];
  float* out[4 * V];
  DcBlocker* st[4 * V];
  for (int l = 0; l < 4 * V; ++l) {
    const bool used = l < lanes;
    st[l] = s[used ? l : 0];
    in[l] = buffers[used ? l : 0];
    out[l] = used ? buffers[l] : spare;
  }
  const __m128 r = _mm_set1_ps(gRate.dcCoefficient);
  const __m128 e = _mm_set1_ps(denormalOffset);
  __m128 x1[V], y1[V];
  for (int j = 0; j < V; ++j) {
    DcBlocker* const* b = st + 4 * j;
    x1[j] = _mm_set_ps(b[3]->x1Left, b[2]->x1Left, b[1]->x1Left, b[0]->x1Left);
    y1[j] = _mm_set_ps(b[3]->y1Left, b[2]->y1Left, b[1]->y1Left, b[0]->y1Left);
  }
  runLanes<V>(in, out, n, [&](const __m128* x, __m128* y) {
    for (int j = 0; j < V; ++j) {
      __m128 v = _mm_add_ps(_mm_sub_ps(x[j], x1[j]), _mm_mul_ps(r, y1[j]));
      v = _mm_sub_ps(_mm_add_ps(v, e), e);
      x1[j] = x[j];
      y1[j] = v;
      y[j] = v;
    }
  });
  for (int j = 0; j < V; ++j) {
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, x1[j]);
    _mm_store_ps(b, y1[j]);
    for (int l = 0; l < 4 && 4 * j + l < lanes; ++l) {
      st[4 * j + l]->x1Left = a[l];
      st[4 * j + l]->y1Left = b[l];
    }
  }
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

void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n) {
  for (int first = 0; first < count; first += 8) {
    const int lanes = count - first < 8 ? count - first : 8;
    if (lanes > 4) {
      dcBlockLanes<2>(s + first, buffers + first, lanes, n);
    } else {
      dcBlockLanes<1>(s + first, buffers + first, lanes, n);
    }
  }
}
