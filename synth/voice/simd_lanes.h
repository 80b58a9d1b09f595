// SIMD lanes for running several independent recursive filters side by side.
#pragma once
#include <emmintrin.h>

// Feeds V vectors of lanes sample by sample: blocks of four samples are loaded per lane and
// transposed, so each step sees sample k of every lane; the outputs go back the same way.
// All loads of a block happen before its stores, so a lane may work in place.
template <int V, class Step>
inline void runLanes(const float* const* in, float* const* out, int n, Step step) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128 x[4][V];
    for (int j = 0; j < V; ++j) {
      __m128 r0 = _mm_loadu_ps(in[4 * j] + k);
      __m128 r1 = _mm_loadu_ps(in[4 * j + 1] + k);
      __m128 r2 = _mm_loadu_ps(in[4 * j + 2] + k);
      __m128 r3 = _mm_loadu_ps(in[4 * j + 3] + k);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      x[0][j] = r0;
      x[1][j] = r1;
      x[2][j] = r2;
      x[3][j] = r3;
    }
    __m128 y[4][V];
    for (int t = 0; t < 4; ++t) step(x[t], y[t]);
    for (int j = 0; j < V; ++j) {
      __m128 r0 = y[0][j], r1 = y[1][j], r2 = y[2][j], r3 = y[3][j];
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(out[4 * j] + k, r0);
      _mm_storeu_ps(out[4 * j + 1] + k, r1);
      _mm_storeu_ps(out[4 * j + 2] + k, r2);
      _mm_storeu_ps(out[4 * j + 3] + k, r3);
    }
  }
  for (; k < n; ++k) {
    __m128 x[V], y[V];
    for (int j = 0; j < V; ++j)
      x[j] = _mm_set_ps(in[4 * j + 3][k], in[4 * j + 2][k], in[4 * j + 1][k], in[4 * j][k]);
    step(x, y);
    for (int j = 0; j < V; ++j) {
      alignas(16) float t[4];
      _mm_store_ps(t, y[j]);
      for (int l = 0; l < 4; ++l) out[4 * j + l][k] = t[l];
    }
  }
}
