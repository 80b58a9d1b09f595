// DC blocker: one-pole high-pass at about 20 Hz, mono and interleaved stereo.
#include "synth/voice/dc_blocker.h"

#include <cstring>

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

// Up to 4*V blockers in SIMD lanes, each followed by a gain ramp when Ramp is set; unused
// lanes repeat the first one into a scratch buffer.
template <int V, bool Ramp = false>
void dcBlockLanes(DcBlocker* const* s, float* const* buffers, int lanes, int n, float coefficient,
                  float* gain = nullptr, const float* gainStep = nullptr) {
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
  const __m128 r = _mm_set1_ps(coefficient);
  const __m128 e = _mm_set1_ps(denormalOffset);
  __m128 x1[V], y1[V];
  for (int j = 0; j < V; ++j) {
    DcBlocker* const* b = st + 4 * j;
    x1[j] = _mm_set_ps(b[3]->x1Left, b[2]->x1Left, b[1]->x1Left, b[0]->x1Left);
    y1[j] = _mm_set_ps(b[3]->y1Left, b[2]->y1Left, b[1]->y1Left, b[0]->y1Left);
  }
  __m128 g[V], step[V];
  if constexpr (Ramp) {
    for (int j = 0; j < V; ++j) {
      float gs[4], ss[4];
      for (int l = 0; l < 4; ++l) {
        const int k = 4 * j + l < lanes ? 4 * j + l : 0;
        gs[l] = gain[k];
        ss[l] = gainStep[k];
      }
      g[j] = _mm_loadu_ps(gs);
      step[j] = _mm_loadu_ps(ss);
    }
  }
  runLanes<V>(in, out, n, [&](const __m128* x, __m128* y) {
    for (int j = 0; j < V; ++j) {
      __m128 v = _mm_add_ps(_mm_sub_ps(x[j], x1[j]), _mm_mul_ps(r, y1[j]));
      v = _mm_sub_ps(_mm_add_ps(v, e), e);
      x1[j] = x[j];
      y1[j] = v;
      if constexpr (Ramp) {
        y[j] = _mm_mul_ps(v, g[j]);
        g[j] = _mm_add_ps(g[j], step[j]);
      } else {
        y[j] = v;
      }
    }
  });
  if constexpr (Ramp) {
    for (int j = 0; j < V; ++j) {
      alignas(16) float t[4];
      _mm_store_ps(t, g[j]);
      for (int l = 0; l < 4 && 4 * j + l < lanes; ++l) gain[4 * j + l] = t[l];
    }
  }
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

// Up to 2*V stereo blockers in SIMD lanes, a vector holding both sides of two of them;
// unused slots repeat the first one into a scratch buffer.
template <int V>
void dcBlockStereoLanes(DcBlocker* const* s, float* const* frames, int count, int n, float coefficient) {
  float spare[2 * kMaxBlock];
  float* buf[2 * V];
  DcBlocker* st[2 * V];
  if (count < 2 * V) std::memcpy(spare, frames[0], sizeof(float) * 2 * static_cast<size_t>(n));
  for (int c = 0; c < 2 * V; ++c) {
    const bool used = c < count;
    st[c] = s[used ? c : 0];
    buf[c] = used ? frames[c] : spare;
  }
  const __m128 r = _mm_set1_ps(coefficient);
  const __m128 e = _mm_set1_ps(denormalOffset);
  __m128 x1[V], y1[V];
  for (int j = 0; j < V; ++j) {
    const DcBlocker& a = *st[2 * j];
    const DcBlocker& b = *st[2 * j + 1];
    x1[j] = _mm_set_ps(b.x1Right, b.x1Left, a.x1Right, a.x1Left);
    y1[j] = _mm_set_ps(b.y1Right, b.y1Left, a.y1Right, a.y1Left);
  }
  auto step = [&](int j, __m128 x) {
    __m128 v = _mm_add_ps(_mm_sub_ps(x, x1[j]), _mm_mul_ps(r, y1[j]));
    v = _mm_sub_ps(_mm_add_ps(v, e), e);
    x1[j] = x;
    y1[j] = v;
    return v;
  };
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    for (int j = 0; j < V; ++j) {
      // Two frames of each of two blockers become one vector per frame.
      const __m128 a = _mm_loadu_ps(buf[2 * j] + 2 * i);
      const __m128 b = _mm_loadu_ps(buf[2 * j + 1] + 2 * i);
      const __m128 y0 = step(j, _mm_movelh_ps(a, b));
      const __m128 y1v = step(j, _mm_movehl_ps(b, a));
      _mm_storeu_ps(buf[2 * j] + 2 * i, _mm_movelh_ps(y0, y1v));
      _mm_storeu_ps(buf[2 * j + 1] + 2 * i, _mm_movehl_ps(y1v, y0));
    }
  }
  for (; i < n; ++i) {
    for (int j = 0; j < V; ++j) {
      float* a = buf[2 * j] + 2 * i;
      float* b = buf[2 * j + 1] + 2 * i;
      alignas(16) float t[4];
      _mm_store_ps(t, step(j, _mm_set_ps(b[1], b[0], a[1], a[0])));
      a[0] = t[0];
      a[1] = t[1];
      b[0] = t[2];
      b[1] = t[3];
    }
  }
  for (int j = 0; j < V; ++j) {
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, x1[j]);
    _mm_store_ps(b, y1[j]);
    for (int l = 0; l < 2 && 2 * j + l < count; ++l) {
      DcBlocker& d = *st[2 * j + l];
      d.x1Left = a[2 * l];
      d.x1Right = a[2 * l + 1];
      d.y1Left = b[2 * l];
      d.y1Right = b[2 * l + 1];
    }
  }
}
}  // namespace

void dcBlockMono(DcBlocker& s, float* buffer, int n, float r) {
  float x1 = s.x1Left, y1 = s.y1Left;
  for (int i = 0; i < n; ++i) buffer[i] = dcStep(buffer[i], x1, y1, r);
  s.x1Left = x1;
  s.y1Left = y1;
}

void dcBlockStereo(DcBlocker& s, float* frames, int n, float r) {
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

void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n, float r) {
  // Up to sixteen at once: each blocker's recursion is short, so several vectors of them
  // keep the arithmetic units busy.
  for (int first = 0; first < count; first += 16) {
    const int lanes = count - first < 16 ? count - first : 16;
    switch ((lanes + 3) / 4) {
      case 1: dcBlockLanes<1>(s + first, buffers + first, lanes, n, r); break;
      case 2: dcBlockLanes<2>(s + first, buffers + first, lanes, n, r); break;
      case 3: dcBlockLanes<3>(s + first, buffers + first, lanes, n, r); break;
      default: dcBlockLanes<4>(s + first, buffers + first, lanes, n, r); break;
    }
  }
}

void dcBlockGainMonoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* step, int count,
                         int n, float r) {
  for (int first = 0; first < count; first += 16) {
    const int lanes = count - first < 16 ? count - first : 16;
    DcBlocker* const* b = s + first;
    float* const* w = buffers + first;
    switch ((lanes + 3) / 4) {
      case 1: dcBlockLanes<1, true>(b, w, lanes, n, r, gain + first, step + first); break;
      case 2: dcBlockLanes<2, true>(b, w, lanes, n, r, gain + first, step + first); break;
      case 3: dcBlockLanes<3, true>(b, w, lanes, n, r, gain + first, step + first); break;
      default: dcBlockLanes<4, true>(b, w, lanes, n, r, gain + first, step + first); break;
    }
  }
}

void dcBlockStereoMany(DcBlocker* const* s, float* const* frames, int count, int n, float r) {
  for (int first = 0; first < count; first += 8) {
    const int c = count - first < 8 ? count - first : 8;
    if (c > 4) {
      dcBlockStereoLanes<4>(s + first, frames + first, c, n, r);
    } else if (c > 2) {
      dcBlockStereoLanes<2>(s + first, frames + first, c, n, r);
    } else {
      dcBlockStereoLanes<1>(s + first, frames + first, c, n, r);
    }
  }
}
