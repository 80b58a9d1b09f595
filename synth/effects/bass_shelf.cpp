// Bass shelf: a 150 Hz low-shelving biquad (shelf slope 1) that can only boost.
#include "synth/effects/bass_shelf.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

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

namespace {

// Up to 2*V enabled shelves in SIMD lanes, a vector holding both sides of two of them; unused
// slots repeat the first one into a scratch buffer.
template <int V>
void shelfLanes(BassShelf* const* s, float* const* frames, int count, int n) {
  float spare[2 * kMaxBlock];
  float* buf[2 * V];
  BassShelf* st[2 * V];
  if (count < 2 * V) std::memcpy(spare, frames[0], sizeof(float) * 2 * static_cast<size_t>(n));
  for (int c = 0; c < 2 * V; ++c) {
    const bool used = c < count;
    st[c] = s[used ? c : 0];
    buf[c] = used ? frames[c] : spare;
  }
  auto pair = [&](int j, auto get) {
    const BassShelf& a = *st[2 * j];
    const BassShelf& b = *st[2 * j + 1];
    return _mm_set_ps(get(b, 1), get(b, 0), get(a, 1), get(a, 0));
  };
  __m128 b0[V], b1[V], b2[V], a1[V], a2[V], x1[V], x2[V], y1[V], y2[V];
  for (int j = 0; j < V; ++j) {
    b0[j] = pair(j, [](const BassShelf& f, int) { return f.b0; });
    b1[j] = pair(j, [](const BassShelf& f, int) { return f.b1; });
    b2[j] = pair(j, [](const BassShelf& f, int) { return f.b2; });
    a1[j] = pair(j, [](const BassShelf& f, int) { return f.a1; });
    a2[j] = pair(j, [](const BassShelf& f, int) { return f.a2; });
    x1[j] = pair(j, [](const BassShelf& f, int r) { return r ? f.x1Right : f.x1Left; });
    x2[j] = pair(j, [](const BassShelf& f, int r) { return r ? f.x2Right : f.x2Left; });
    y1[j] = pair(j, [](const BassShelf& f, int r) { return r ? f.y1Right : f.y1Left; });
    y2[j] = pair(j, [](const BassShelf& f, int r) { return r ? f.y2Right : f.y2Left; });
  }
  const __m128 e = _mm_set1_ps(denormalOffset);
  auto step = [&](int j, __m128 in) {
    const __m128 x = _mm_add_ps(in, e);
    __m128 y = _mm_add_ps(_mm_mul_ps(b0[j], x), _mm_mul_ps(b1[j], x1[j]));
    y = _mm_add_ps(y, _mm_mul_ps(b2[j], x2[j]));
    y = _mm_sub_ps(y, _mm_mul_ps(a1[j], y1[j]));
    y = _mm_sub_ps(y, _mm_mul_ps(a2[j], y2[j]));
    x2[j] = x1[j];
    x1[j] = x;
    y2[j] = y1[j];
    y1[j] = y;
    return y;
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < V; ++j) {
      float* a = buf[2 * j] + 2 * i;
      float* b = buf[2 * j + 1] + 2 * i;
      const __m128 in = _mm_castpd_ps(_mm_unpacklo_pd(_mm_castps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)))),
                                                      _mm_castps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))))));
      const __m128 y = step(j, in);
      _mm_storel_pi(reinterpret_cast<__m64*>(a), y);
      _mm_storeh_pi(reinterpret_cast<__m64*>(b), y);
    }
  }
  for (int j = 0; j < V; ++j) {
    alignas(16) float vx1[4], vx2[4], vy1[4], vy2[4];
    _mm_store_ps(vx1, x1[j]);
    _mm_store_ps(vx2, x2[j]);
    _mm_store_ps(vy1, y1[j]);
    _mm_store_ps(vy2, y2[j]);
    for (int l = 0; l < 2 && 2 * j + l < count; ++l) {
      BassShelf& f = *st[2 * j + l];
      f.x1Left = vx1[2 * l];
      f.x1Right = vx1[2 * l + 1];
      f.x2Left = vx2[2 * l];
      f.x2Right = vx2[2 * l + 1];
      f.y1Left = vy1[2 * l];
      f.y1Right = vy1[2 * l + 1];
      f.y2Left = vy2[2 * l];
      f.y2Right = vy2[2 * l + 1];
    }
  }
}

}  // namespace

void bassShelfRenderMany(BassShelf* const* s, float* const* frames, int count, int n) {
  BassShelf* on[16];
  float* onFrames[16];
  for (; count > 16; count -= 16, s += 16, frames += 16) bassShelfRenderMany(s, frames, 16, n);
  int m = 0;
  for (int k = 0; k < count; ++k) {
    if (s[k]->enabled == 0) continue;
    on[m] = s[k];
    onFrames[m++] = frames[k];
  }
  for (int first = 0; first < m; first += 8) {
    const int c = m - first < 8 ? m - first : 8;
    if (c > 4) {
      shelfLanes<4>(on + first, onFrames + first, c, n);
    } else if (c > 2) {
      shelfLanes<2>(on + first, onFrames + first, c, n);
    } else {
      shelfLanes<1>(on + first, onFrames + first, c, n);
    }
  }
}
