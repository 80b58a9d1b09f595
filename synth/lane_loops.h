// Lanes over buffers: transposed blocks, interleaved pairs and the loops that feed a step.
#pragma once
#include <type_traits>

#include "synth/lanes.h"

namespace BW_LANES_ISA {

// Transposes a B x B block in place: afterwards m[i] holds what lane i of every m[j] held.
template <int B>
BW_INLINE void transposeBlock(F32<B>* m) {
  if constexpr (B == 1) {
    (void)m;
#if defined(BW_LANES_SSE2)
  } else if constexpr (B == 4) {
    _MM_TRANSPOSE4_PS(m[0].v, m[1].v, m[2].v, m[3].v);
#endif
#if defined(BW_LANES_NEON)
  } else if constexpr (B == 4) {
    const float32x4_t a = vtrn1q_f32(m[0].v, m[1].v), b = vtrn2q_f32(m[0].v, m[1].v);
    const float32x4_t c = vtrn1q_f32(m[2].v, m[3].v), d = vtrn2q_f32(m[2].v, m[3].v);
    m[0] = F32<4>(vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(c))));
    m[1] = F32<4>(vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(b), vreinterpretq_f64_f32(d))));
    m[2] = F32<4>(vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(a), vreinterpretq_f64_f32(c))));
    m[3] = F32<4>(vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(b), vreinterpretq_f64_f32(d))));
#endif
#if defined(BW_LANES_AVX2)
  } else if constexpr (B == 8) {
    const __m256 t0 = _mm256_unpacklo_ps(m[0].v, m[1].v), t1 = _mm256_unpackhi_ps(m[0].v, m[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(m[2].v, m[3].v), t3 = _mm256_unpackhi_ps(m[2].v, m[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(m[4].v, m[5].v), t5 = _mm256_unpackhi_ps(m[4].v, m[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(m[6].v, m[7].v), t7 = _mm256_unpackhi_ps(m[6].v, m[7].v);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    m[0] = F32<8>(_mm256_permute2f128_ps(u0, u4, 0x20));
    m[1] = F32<8>(_mm256_permute2f128_ps(u1, u5, 0x20));
    m[2] = F32<8>(_mm256_permute2f128_ps(u2, u6, 0x20));
    m[3] = F32<8>(_mm256_permute2f128_ps(u3, u7, 0x20));
    m[4] = F32<8>(_mm256_permute2f128_ps(u0, u4, 0x31));
    m[5] = F32<8>(_mm256_permute2f128_ps(u1, u5, 0x31));
    m[6] = F32<8>(_mm256_permute2f128_ps(u2, u6, 0x31));
    m[7] = F32<8>(_mm256_permute2f128_ps(u3, u7, 0x31));
#endif
  } else {
    float t[B][B];
    for (int i = 0; i < B; ++i) m[i].store(t[i]);
    for (int i = 0; i < B; ++i) {
      float c[B];
      for (int j = 0; j < B; ++j) c[j] = t[j][i];
      m[i] = F32<B>::load(c);
    }
  }
}

// B samples from each of B rows (row r from rows[r][k * Stride] on) as lanes: afterwards t[i]
// holds sample k + i of rows 0..B-1.
template <int B, int Stride>
BW_INLINE void loadColumns(const float* const* rows, int k, F32<B>* t) {
  if constexpr (Stride == 1) {
    for (int r = 0; r < B; ++r) t[r] = F32<B>::load(rows[r] + k);
    transposeBlock<B>(t);
  } else {
    for (int i = 0; i < B; ++i) t[i] = gatherLanes<B>([&](int r) { return rows[r][(k + i) * Stride]; });
  }
}

// The inverse of loadColumns.
template <int B, int Stride>
BW_INLINE void storeColumns(float* const* rows, int k, const F32<B>* t) {
  F32<B> m[B];
  for (int i = 0; i < B; ++i) m[i] = t[i];
  if constexpr (Stride == 1) {
    transposeBlock<B>(m);
    for (int r = 0; r < B; ++r) m[r].store(rows[r] + k);
  } else {
    for (int i = 0; i < B; ++i) scatterLanes<B>(m[i], B, [&](int r, float v) { rows[r][(k + i) * Stride] = v; });
  }
}

// B / 2 frames from each of B / 2 interleaved stereo rows (row r from rows[r][2k] on) as
// lanes 2r (left) and 2r + 1 (right): afterwards t[i] holds frame k + i of every row.
template <int B>
BW_INLINE void loadStereoColumns(const float* const* rows, int k, F32<B>* t) {
  static_assert(B % 2 == 0, "stereo lanes come in pairs");
#if defined(BW_LANES_SSE2)
  if constexpr (B == 4) {
    const __m128 a = _mm_loadu_ps(rows[0] + 2 * k), b = _mm_loadu_ps(rows[1] + 2 * k);
    t[0] = F32<4>(_mm_movelh_ps(a, b));
    t[1] = F32<4>(_mm_movehl_ps(b, a));
    return;
  }
#endif
#if defined(BW_LANES_NEON)
  if constexpr (B == 4) {
    const float64x2_t a = vreinterpretq_f64_f32(vld1q_f32(rows[0] + 2 * k));
    const float64x2_t b = vreinterpretq_f64_f32(vld1q_f32(rows[1] + 2 * k));
    t[0] = F32<4>(vreinterpretq_f32_f64(vtrn1q_f64(a, b)));
    t[1] = F32<4>(vreinterpretq_f32_f64(vtrn2q_f64(a, b)));
    return;
  }
#endif
#if defined(BW_LANES_AVX2)
  if constexpr (B == 8) {
    // Four rows of four frames: a 4 x 4 transpose of frames (pairs of floats).
    const __m256d r0 = _mm256_castps_pd(_mm256_loadu_ps(rows[0] + 2 * k));
    const __m256d r1 = _mm256_castps_pd(_mm256_loadu_ps(rows[1] + 2 * k));
    const __m256d r2 = _mm256_castps_pd(_mm256_loadu_ps(rows[2] + 2 * k));
    const __m256d r3 = _mm256_castps_pd(_mm256_loadu_ps(rows[3] + 2 * k));
    const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
    const __m256d c = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
    t[0] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20)));
    t[1] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20)));
    t[2] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31)));
    t[3] = F32<8>(_mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31)));
    return;
  }
#endif
  for (int i = 0; i < B / 2; ++i)
    t[i] = gatherLanes<B>([&](int l) { return rows[l / 2][2 * (k + i) + (l & 1)]; });
}

// The inverse of loadStereoColumns.
template <int B>
BW_INLINE void storeStereoColumns(float* const* rows, int k, const F32<B>* t) {
#if defined(BW_LANES_SSE2)
  if constexpr (B == 4) {
    _mm_storeu_ps(rows[0] + 2 * k, _mm_movelh_ps(t[0].v, t[1].v));
    _mm_storeu_ps(rows[1] + 2 * k, _mm_movehl_ps(t[1].v, t[0].v));
    return;
  }
#endif
#if defined(BW_LANES_NEON)
  if constexpr (B == 4) {
    const float64x2_t a = vreinterpretq_f64_f32(t[0].v), b = vreinterpretq_f64_f32(t[1].v);
    vst1q_f32(rows[0] + 2 * k, vreinterpretq_f32_f64(vtrn1q_f64(a, b)));
    vst1q_f32(rows[1] + 2 * k, vreinterpretq_f32_f64(vtrn2q_f64(a, b)));
    return;
  }
#endif
#if defined(BW_LANES_AVX2)
  if constexpr (B == 8) {
    const __m256d r0 = _mm256_castps_pd(t[0].v), r1 = _mm256_castps_pd(t[1].v);
    const __m256d r2 = _mm256_castps_pd(t[2].v), r3 = _mm256_castps_pd(t[3].v);
    const __m256d a = _mm256_unpacklo_pd(r0, r1), b = _mm256_unpackhi_pd(r0, r1);
    const __m256d c = _mm256_unpacklo_pd(r2, r3), d = _mm256_unpackhi_pd(r2, r3);
    _mm256_storeu_ps(rows[0] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x20)));
    _mm256_storeu_ps(rows[1] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x20)));
    _mm256_storeu_ps(rows[2] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(a, c, 0x31)));
    _mm256_storeu_ps(rows[3] + 2 * k, _mm256_castpd_ps(_mm256_permute2f128_pd(b, d, 0x31)));
    return;
  }
#endif
  for (int i = 0; i < B / 2; ++i)
    scatterLanes<B>(t[i], B, [&](int l, float v) { rows[l / 2][2 * (k + i) + (l & 1)] = v; });
}

// N interleaved pairs from p on (frames of a stereo buffer) as two lane sets: lane l of even
// holds p[2l], lane l of odd holds p[2l + 1].
template <int N>
BW_INLINE void loadPairs(const float* p, F32<N>& even, F32<N>& odd) {
  constexpr int B = floatBlock(N);
  if constexpr (N == 1) {
    even = F32<1>(p[0]);
    odd = F32<1>(p[1]);
  } else if constexpr (B < N) {
    for (int i = 0; i < N / B; ++i) loadPairs<B>(p + 2 * B * i, even.b[i], odd.b[i]);
#if defined(BW_LANES_SSE2)
  } else if constexpr (N == 4) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    even = F32<4>(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    odd = F32<4>(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
#endif
#if defined(BW_LANES_AVX2)
  } else if constexpr (N == 8) {
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // Within each 128-bit half, then the four pairs of lanes back in order.
    const __m256 e = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 o = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    even = F32<8>(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(e), _MM_SHUFFLE(3, 1, 2, 0))));
    odd = F32<8>(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(o), _MM_SHUFFLE(3, 1, 2, 0))));
#endif
#if defined(BW_LANES_NEON)
  } else if constexpr (N == 4) {
    const float32x4x2_t v = vld2q_f32(p);
    even = F32<4>(v.val[0]);
    odd = F32<4>(v.val[1]);
#endif
  } else {
    float e[N], o[N];
    for (int l = 0; l < N; ++l) {
      e[l] = p[2 * l];
      o[l] = p[2 * l + 1];
    }
    even = F32<N>::load(e);
    odd = F32<N>::load(o);
  }
}

// The inverse of loadPairs.
template <int N>
BW_INLINE void storePairs(float* p, F32<N> even, F32<N> odd) {
  constexpr int B = floatBlock(N);
  if constexpr (N == 1) {
    p[0] = even.v;
    p[1] = odd.v;
  } else if constexpr (B < N) {
    for (int i = 0; i < N / B; ++i) storePairs<B>(p + 2 * B * i, even.b[i], odd.b[i]);
#if defined(BW_LANES_SSE2)
  } else if constexpr (N == 4) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(even.v, odd.v));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even.v, odd.v));
#endif
#if defined(BW_LANES_AVX2)
  } else if constexpr (N == 8) {
    const __m256 lo = _mm256_unpacklo_ps(even.v, odd.v), hi = _mm256_unpackhi_ps(even.v, odd.v);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
#endif
#if defined(BW_LANES_NEON)
  } else if constexpr (N == 4) {
    float32x4x2_t v;
    v.val[0] = even.v;
    v.val[1] = odd.v;
    vst2q_f32(p, v);
#endif
  } else {
    float e[N], o[N];
    even.store(e);
    odd.store(o);
    for (int l = 0; l < N; ++l) {
      p[2 * l] = e[l];
      p[2 * l + 1] = o[l];
    }
  }
}

// runLanes over N / 2 interleaved stereo buffers, lanes 2c and 2c + 1 the left and right
// samples of buffer c: step(x) receives frame k of every buffer and returns what goes back.
// Without Write the frames are only read and step returns nothing.
template <int N, bool Write = true, class Step>
BW_INLINE void runStereoLanes(const float* const* in, float* const* out, int n, Step step) {
  constexpr int B = floatBlock(N);
  constexpr int V = N / B;
  static_assert(N % 2 == 0, "stereo lanes come in pairs");
  int k = 0;
  if constexpr (B > 1) {
    for (; k + B / 2 <= n; k += B / 2) {
      F32<B> x[V][B / 2];
      for (int j = 0; j < V; ++j) loadStereoColumns<B>(in + (B / 2) * j, k, x[j]);
      F32<B> y[V][B / 2];
      for (int t = 0; t < B / 2; ++t) {
        F32<N> xs;
        for (int j = 0; j < V; ++j) setFloatBlock(xs, j, x[j][t]);
        if constexpr (Write) {
          const F32<N> ys = step(xs);
          for (int j = 0; j < V; ++j) y[j][t] = floatBlockOf(ys, j);
        } else {
          step(xs);
        }
      }
      if constexpr (Write)
        for (int j = 0; j < V; ++j) storeStereoColumns<B>(out + (B / 2) * j, k, y[j]);
    }
  }
  for (; k < n; ++k) {
    float t[N];
    for (int l = 0; l < N; ++l) t[l] = in[l / 2][2 * k + (l & 1)];
    if constexpr (Write) {
      const F32<N> ys = step(F32<N>::load(t));
      ys.store(t);
      for (int l = 0; l < N; ++l) out[l / 2][2 * k + (l & 1)] = t[l];
    } else {
      step(F32<N>::load(t));
    }
  }
}

template <int N, class Visit>
BW_INLINE void scanStereoLanes(const float* const* in, int n, Visit visit) {
  runStereoLanes<N, false>(in, nullptr, n, visit);
}

// Feeds N lanes sample by sample: step(x) receives sample k of every lane (lane l reads
// in[l][k * Stride]) and returns what lane l writes at out[l][k * Stride]. Blocks of samples
// are loaded and transposed; all loads of a block happen before its stores, so a lane may work
// in place.
template <int N, int Stride = 1, class Step>
BW_INLINE void runLanes(const float* const* in, float* const* out, int n, Step step) {
  constexpr int B = floatBlock(N);
  constexpr int V = N / B;
  int k = 0;
  if constexpr (B > 1) {
    for (; k + B <= n; k += B) {
      F32<B> x[V][B];
      for (int j = 0; j < V; ++j) loadColumns<B, Stride>(in + B * j, k, x[j]);
      F32<B> y[V][B];
      for (int t = 0; t < B; ++t) {
        F32<N> xs;
        for (int j = 0; j < V; ++j) setFloatBlock(xs, j, x[j][t]);
        const F32<N> ys = step(xs);
        for (int j = 0; j < V; ++j) y[j][t] = floatBlockOf(ys, j);
      }
      for (int j = 0; j < V; ++j) storeColumns<B, Stride>(out + B * j, k, y[j]);
    }
  }
  for (; k < n; ++k) {
    float t[N];
    for (int l = 0; l < N; ++l) t[l] = in[l][k * Stride];
    const F32<N> ys = step(F32<N>::load(t));
    ys.store(t);
    for (int l = 0; l < N; ++l) out[l][k * Stride] = t[l];
  }
}

// Visits n consecutive samples N at a time: step(std::integral_constant<int, N>(), k) for
// k = 0, N, 2N ... while N samples remain, then step(std::integral_constant<int, 1>(), k) for
// each one left, so one generic step serves the blocks and the tail.
template <int N, class Step>
BW_INLINE void forSamples(int n, Step step) {
  const int whole = N > 1 && n > 0 ? n - n % N : 0;
  if constexpr (N > 1)
    for (int k = 0; k < whole; k += N) step(std::integral_constant<int, N>(), k);
  for (int k = whole; k < n; ++k) step(std::integral_constant<int, 1>(), k);
}

// f(std::integral_constant<int, b>()) with b the count of blocks given at run time, 1 ... K
// (K when larger): a count of lanes chosen per call, as a compile-time constant.
template <int K, class F>
BW_INLINE void withLaneBlocks(int blocks, F f) {
  if constexpr (K > 1) {
    if (blocks < K) {
      withLaneBlocks<K - 1>(blocks, f);
      return;
    }
  }
  f(std::integral_constant<int, K>());
}

}  // namespace BW_LANES_ISA
