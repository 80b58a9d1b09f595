// Oscillator: eight waveforms; TriSaw and Pulse are box-filtered in closed form over the swept phase.
#include "synth/voice/oscillator.h"

#include <emmintrin.h>

#include <cmath>

#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/simd_lanes.h"

namespace {

constexpr float kFrac23 = 1.1920928955078125e-07f;  // 2^-23
constexpr uint32_t kQuarter = 0x40000000u;
constexpr uint32_t kHalf = 0x80000000u;
constexpr uint32_t kLcgMul = 196314165u;
constexpr uint32_t kLcgAdd = 907633515u;
// The noise filter is a single-pass state-variable filter; with damping in [0, 1] it is stable
// up to about 1.23. Every coefficient a 0-128 parameter gives at 44100 Hz stays below 1.03.
constexpr float kNoiseCoefficientMax = 1.125f;

// Top 23 bits of a phase-like value as a fraction of a cycle.
inline float frac23(uint32_t v) { return static_cast<float>(static_cast<int32_t>(v >> 9)) * kFrac23; }

enum class Mix { Add, Multiply, Replace };

template <Mix M, class Gen>
inline void mixLoop(float* w, int n, Gen gen) {
  for (int i = 0; i < n; ++i) {
    float o = gen(i, w[i]);
    if constexpr (M == Mix::Add) {
      w[i] = w[i] + o;
    } else if constexpr (M == Mix::Multiply) {
      w[i] = w[i] * o;
    } else {
      w[i] = o;
    }
  }
}

// The combination is fixed for the block: multiply with the ring flag, else add or replace.
template <class Gen>
inline void mixBlock(int32_t ring, bool replaces, float* w, int n, Gen gen) {
  if (ring & 1) {
    mixLoop<Mix::Multiply>(w, n, gen);
  } else if (replaces) {
    mixLoop<Mix::Replace>(w, n, gen);
  } else {
    mixLoop<Mix::Add>(w, n, gen);
  }
}

// Four values combined into the buffer at w the way mixLoop combines them.
template <Mix M>
inline void mixFour(float* w, __m128 o) {
  const __m128 x = _mm_loadu_ps(w);
  _mm_storeu_ps(w, M == Mix::Multiply ? _mm_mul_ps(x, o) : _mm_add_ps(x, o));
}

template <Mix M>
inline void mixOne(float* w, float o) {
  *w = M == Mix::Multiply ? *w * o : *w + o;
}

// The three 32-bit tests on the swept interval [phase - increment, phase]:
// bit 2 below-before, bit 1 wrapped, bit 0 below-now.
inline int sweepCase(uint32_t phase, uint32_t inc, uint32_t cp) {
  int bb = (phase - inc) < cp;
  int wr = phase < inc;
  int bn = phase < cp;
  return (bb << 2) | (wr << 1) | bn;
}

// The same tests for four consecutive phases, as one lane mask per case that can occur.
struct SweepMasks {
  __m128 falling, rising, peak, bottom, bottomPeak, peakBottom;  // cases 0, 5, 4, 3, 2, 7
};

inline __m128i belowU32(__m128i a, __m128i b) {
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  return _mm_cmplt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
}

inline SweepMasks sweepMasks(__m128i phase, __m128i inc, __m128i cp) {
  const __m128 bb = _mm_castsi128_ps(belowU32(_mm_sub_epi32(phase, inc), cp));
  const __m128 wr = _mm_castsi128_ps(belowU32(phase, inc));
  const __m128 bn = _mm_castsi128_ps(belowU32(phase, cp));
  const __m128 notWr = _mm_andnot_ps(wr, _mm_castsi128_ps(_mm_set1_epi32(-1)));
  SweepMasks m;
  m.falling = _mm_andnot_ps(bb, _mm_andnot_ps(bn, notWr));
  m.rising = _mm_and_ps(bb, _mm_and_ps(bn, notWr));
  m.peak = _mm_and_ps(bb, _mm_andnot_ps(bn, notWr));
  m.bottom = _mm_andnot_ps(bb, _mm_and_ps(bn, wr));
  m.bottomPeak = _mm_andnot_ps(bb, _mm_andnot_ps(bn, wr));
  m.peakBottom = _mm_and_ps(bb, _mm_and_ps(bn, wr));
  return m;
}

inline __m128 frac23x4(__m128i v) {
  return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(v, 9)), _mm_set1_ps(kFrac23));
}

// Phases phase, phase + inc, phase + 2 inc, phase + 3 inc.
inline __m128i fourPhases(uint32_t phase, uint32_t inc) {
  return _mm_set_epi32(static_cast<int32_t>(phase + 3u * inc), static_cast<int32_t>(phase + 2u * inc),
                       static_cast<int32_t>(phase + inc), static_cast<int32_t>(phase));
}

inline __m128 pick(__m128 mask, __m128 v) { return _mm_and_ps(mask, v); }

// Each lane's value of its own sweep case; the masks are disjoint, so the merge is exact.
inline __m128 pickCase(const SweepMasks& m, __m128 falling, __m128 rising, __m128 peak, __m128 bottom,
                       __m128 bottomPeak, __m128 peakBottom) {
  __m128 o = _mm_or_ps(pick(m.falling, falling), pick(m.rising, rising));
  o = _mm_or_ps(o, pick(m.peak, peak));
  o = _mm_or_ps(o, pick(m.bottom, bottom));
  o = _mm_or_ps(o, pick(m.bottomPeak, bottomPeak));
  return _mm_or_ps(o, pick(m.peakBottom, peakBottom));
}

// Where four consecutive phases from phase on sweep, from the scalar phase alone: all inside
// the rising part ([inc, cp): no wrap, below the corner before and after), all inside the
// falling part ([cp + inc, 2^32)), or at least one crossing (or a mix).
enum class Run { Rising, Falling, Mixed };
inline Run fourPhaseRun(uint32_t phase, uint32_t inc, uint32_t cp) {
  const uint64_t first = phase;
  const uint64_t last = first + 3u * static_cast<uint64_t>(inc);
  if (first >= inc && last < cp) return Run::Rising;
  if (first >= static_cast<uint64_t>(cp) + inc && last < 0x100000000ull) return Run::Falling;
  return Run::Mixed;
}

// M: how the values combine with the buffer (add, or multiply with the ring flag).
template <Mix M>
void renderTriSaw(Oscillator& osc, float* w, int n) {
  const float g = osc.level;
  const uint32_t inc = osc.increment;
  const uint32_t cp = osc.colorPhase;
  const float c = frac23(cp);
  const float f = frac23(inc);
  const float a = c > 0.0f ? g / c : 0.0f;  // the rising part is empty at c = 0
  const float b = -g / (1.0f - c);
  uint32_t phase = osc.phase;
  if (f == 0.0f) {
    // Below 2^9 the swept interval has no width at 23-bit precision: take the waveform's
    // value at the phase itself, which is what the in-segment formulas give for f = 0.
    mixLoop<M>(w, n, [&](int, float) {
      float x = frac23(phase) - c;
      float o = phase < cp ? g + a * (2.0f * x) : g + b * (2.0f * x);
      phase += inc;
      return o;
    });
  } else {
    const float fi = 1.0f / f;
    // The value at one phase, by the case of its swept interval.
    auto value = [&](uint32_t ph) {
      float x = frac23(ph) - c;
      float o;
      switch (sweepCase(ph, inc, cp)) {
        case 0:  // inside the falling part
          o = g + b * (2.0f * x - f);
          break;
        case 5:  // inside the rising part
          o = g + a * (2.0f * x - f);
          break;
        case 4: {  // crosses the peak at c
          float xf = x - f;
          o = g + fi * (b * (x * x) - a * (xf * xf));
          break;
        }
        case 3: {  // crosses the bottom at 0
          float t = 1.0f + x - f;
          o = g - fi * (b * (t * t) - a * (x * x) + g);
          break;
        }
        case 2:  // crosses the bottom and then the peak
          o = g - fi * (b * (2.0f * x + 1.0f - f) * (1.0f - f) + g);
          break;
        case 7:  // crosses the peak and then the bottom
          o = g - fi * (a * (2.0f * x + 1.0f - f) * (1.0f - f) + g);
          break;
        default:  // cannot happen with an increment of at most half a cycle
          o = 0.0f;
          break;
      }
      return o;
    };
    // Four phases at a time. While all of them sweep inside one part of the cycle, the
    // common case, they share that part's slope; a group with a crossing evaluates every
    // case's formula, with the scalar steps, and each lane keeps its own case's value.
    const __m128 gv = _mm_set1_ps(g), av = _mm_set1_ps(a), bv = _mm_set1_ps(b), cv = _mm_set1_ps(c);
    const __m128 fv = _mm_set1_ps(f), fiv = _mm_set1_ps(fi), one = _mm_set1_ps(1.0f);
    const __m128 oneF = _mm_set1_ps(1.0f - f);
    const __m128i incv = _mm_set1_epi32(static_cast<int32_t>(inc));
    const __m128i cpv = _mm_set1_epi32(static_cast<int32_t>(cp));
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4u * inc));
    __m128i ph = fourPhases(phase, inc);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const Run run = fourPhaseRun(phase, inc, cp);
      const __m128 x = _mm_sub_ps(frac23x4(ph), cv);
      const __m128 x2 = _mm_add_ps(x, x);  // 2x, exactly
      if (run != Run::Mixed) {
        const __m128 slope = _mm_sub_ps(x2, fv);
        mixFour<M>(w + i, _mm_add_ps(gv, _mm_mul_ps(run == Run::Rising ? av : bv, slope)));
      } else {
        const SweepMasks m = sweepMasks(ph, incv, cpv);
        const __m128 slope = _mm_sub_ps(x2, fv);
        const __m128 xx = _mm_mul_ps(x, x);
        const __m128 xf = _mm_sub_ps(x, fv);
        const __m128 peak = _mm_add_ps(gv, _mm_mul_ps(fiv, _mm_sub_ps(_mm_mul_ps(bv, xx), _mm_mul_ps(av, _mm_mul_ps(xf, xf)))));
        const __m128 t = _mm_sub_ps(_mm_add_ps(one, x), fv);
        const __m128 bottom = _mm_sub_ps(
            gv, _mm_mul_ps(fiv, _mm_add_ps(_mm_sub_ps(_mm_mul_ps(bv, _mm_mul_ps(t, t)), _mm_mul_ps(av, xx)), gv)));
        const __m128 span = _mm_sub_ps(_mm_add_ps(x2, one), fv);
        const __m128 bottomPeak = _mm_sub_ps(gv, _mm_mul_ps(fiv, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(bv, span), oneF), gv)));
        const __m128 peakBottom = _mm_sub_ps(gv, _mm_mul_ps(fiv, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(av, span), oneF), gv)));
        mixFour<M>(w + i, pickCase(m, _mm_add_ps(gv, _mm_mul_ps(bv, slope)), _mm_add_ps(gv, _mm_mul_ps(av, slope)),
                                   peak, bottom, bottomPeak, peakBottom));
      }
      phase += 4u * inc;
      ph = _mm_add_epi32(ph, step);
    }
    for (; i < n; ++i) {
      mixOne<M>(w + i, value(phase));
      phase += inc;
    }
  }
  osc.phase = phase;
}

// M: how the values combine with the buffer (add, or multiply with the ring flag).
template <Mix M>
void renderPulse(Oscillator& osc, float* w, int n) {
  const float g = osc.level;
  const uint32_t inc = osc.increment;
  const uint32_t cp = osc.colorPhase;
  const float c = frac23(cp);
  const float f = frac23(inc);
  uint32_t phase = osc.phase;
  if (f == 0.0f) {
    // No swept width at 23-bit precision: the ideal waveform at the phase.
    mixLoop<M>(w, n, [&](int, float) {
      float o = phase < cp ? g : -g;
      phase += inc;
      return o;
    });
  } else {
    const float gf = g / f;
    const float g2 = 2.0f * gf;
    auto value = [&](uint32_t ph) {
      float o;
      switch (sweepCase(ph, inc, cp)) {
        case 0:
          o = -g;
          break;
        case 5:
          o = g;
          break;
        case 4:
          o = g2 * (c - frac23(ph)) + g;
          break;
        case 3:
          o = g2 * frac23(ph) - g;
          break;
        case 2:
          o = g2 * c - g;
          break;
        case 7:
          o = g2 * (c - 1.0f) + g;
          break;
        default:  // cannot happen with an increment of at most half a cycle
          o = 0.0f;
          break;
      }
      return o;
    };
    // Four phases at a time: a constant while none of them sweeps over an edge, the common
    // case, else every case's value with the scalar steps and each lane keeping its own.
    const __m128 high = _mm_set1_ps(g), low = _mm_set1_ps(-g);
    const __m128 g2v = _mm_set1_ps(g2), cv = _mm_set1_ps(c);
    const __m128 bottomPeak = _mm_set1_ps(g2 * c - g), peakBottom = _mm_set1_ps(g2 * (c - 1.0f) + g);
    const __m128i incv = _mm_set1_epi32(static_cast<int32_t>(inc));
    const __m128i cpv = _mm_set1_epi32(static_cast<int32_t>(cp));
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4u * inc));
    __m128i ph = fourPhases(phase, inc);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const Run run = fourPhaseRun(phase, inc, cp);
      if (run != Run::Mixed) {
        mixFour<M>(w + i, run == Run::Rising ? high : low);
      } else {
        const SweepMasks m = sweepMasks(ph, incv, cpv);
        const __m128 p = frac23x4(ph);
        const __m128 peak = _mm_add_ps(_mm_mul_ps(g2v, _mm_sub_ps(cv, p)), high);
        const __m128 bottom = _mm_sub_ps(_mm_mul_ps(g2v, p), high);
        mixFour<M>(w + i, pickCase(m, low, high, peak, bottom, bottomPeak, peakBottom));
      }
      phase += 4u * inc;
      ph = _mm_add_epi32(ph, step);
    }
    for (; i < n; ++i) {
      mixOne<M>(w + i, value(phase));
      phase += inc;
    }
  }
  osc.phase = phase;
}

void renderSine(Oscillator& osc, float* w, int n) {
  const float g = osc.level;
  const uint32_t inc = osc.increment;
  uint32_t phase = osc.phase;
  float s[kMaxBlock];
  for (int i = 0; i < n; ++i) {
    // Fold the quarter-shifted phase onto a triangle so the polynomial sees only [-pi/2, pi/2).
    uint32_t u = phase + kQuarter;
    if (u >= kHalf) u = ~u;
    float v = static_cast<float>(static_cast<int32_t>(u >> 8)) * kFrac23;
    s[i] = 3.1415927410125732f * (1.0f + v) - 4.71238899230957f;
    phase += inc;
  }
  // The odd sine polynomial of fastSin, which is valid on [-pi/2, pi/2].
  fastSinPolyMany(s, s, n);
  mixBlock(osc.ring, false, w, n, [&](int i, float) { return g * s[i]; });
  osc.phase = phase;
}

void renderNoise(Oscillator& osc, float* w, int n) {
  const float g = osc.level;
  const float k = osc.noiseCoefficient;
  const float d = osc.noiseDamping;
  uint32_t seed = osc.noiseSeed;
  float low = osc.noiseLow;
  float band = osc.noiseBand;
  mixBlock(osc.ring, false, w, n, [&](int, float) {
    seed = seed * kLcgMul + kLcgAdd;
    float x = static_cast<float>(static_cast<int32_t>(seed >> 9)) * 2.384185791015625e-07f - 1.0f;
    low = low + k * band;
    float high = x - d * band - low;
    band = band + k * high;
    return g * (d * (high + low) + band);
  });
  osc.noiseSeed = seed;
  osc.noiseLow = low;
  osc.noiseBand = band;
}

void renderFmSine(Oscillator& osc, float* w, int n) {
  const float g = osc.level;
  const uint32_t inc = osc.increment;
  uint32_t phase = osc.phase;
  // The buffer as the earlier oscillators left it phase-modulates the sine.
  float s[kMaxBlock];
  for (int i = 0; i < n; ++i) {
    s[i] = 6.2831854820251465f * (1.0f + frac23(phase) + 2.0f * w[i]);
    phase += inc;
  }
  fastSinMany(s, s, n);
  mixBlock(osc.ring, true, w, n, [&](int i, float) { return g * s[i]; });
  osc.phase = phase;
}

void renderAux(Oscillator& osc, const float* bus, float* w, int n) {
  const float g = osc.level;
  mixBlock(osc.ring, true, w, n, [&](int i, float) {
    return (bus[2 * i] + bus[2 * i + 1]) * g * 0.6000000238418579f;
  });
}

// Up to 4*V Noise oscillators in SIMD lanes: the generator, the filter and the combination
// with the buffer (add, or multiply with the ring flag) of each lane as renderNoise does
// them. Unused lanes repeat the first oscillator into a scratch buffer.
template <int V, bool AnyRing>
void noiseLanes(Oscillator* const* osc, float* const* buffers, int lanes, int n) {
  float spare[kMaxBlock];
  const float* in[4 * V];
  float* out[4 * V];
  Oscillator* o[4 * V];
  for (int l = 0; l < 4 * V; ++l) {
    const bool used = l < lanes;
    o[l] = osc[used ? l : 0];
    in[l] = buffers[used ? l : 0];
    out[l] = used ? buffers[l] : spare;
  }
  auto lanesOf = [&](int j, auto get) {
    return _mm_set_ps(get(*o[4 * j + 3]), get(*o[4 * j + 2]), get(*o[4 * j + 1]), get(*o[4 * j]));
  };
  __m128i seed[V];
  __m128 k[V], d[V], g[V], low[V], band[V], ring[V];
  for (int j = 0; j < V; ++j) {
    Oscillator* const* b = o + 4 * j;
    seed[j] = _mm_set_epi32(static_cast<int32_t>(b[3]->noiseSeed), static_cast<int32_t>(b[2]->noiseSeed),
                            static_cast<int32_t>(b[1]->noiseSeed), static_cast<int32_t>(b[0]->noiseSeed));
    ring[j] = _mm_castsi128_ps(_mm_set_epi32(-(b[3]->ring & 1), -(b[2]->ring & 1), -(b[1]->ring & 1),
                                             -(b[0]->ring & 1)));
    k[j] = lanesOf(j, [](const Oscillator& x) { return x.noiseCoefficient; });
    d[j] = lanesOf(j, [](const Oscillator& x) { return x.noiseDamping; });
    g[j] = lanesOf(j, [](const Oscillator& x) { return x.level; });
    low[j] = lanesOf(j, [](const Oscillator& x) { return x.noiseLow; });
    band[j] = lanesOf(j, [](const Oscillator& x) { return x.noiseBand; });
  }
  const __m128i mul = _mm_set1_epi32(static_cast<int32_t>(kLcgMul));
  const __m128i mulOdd = _mm_srli_epi64(mul, 32);
  const __m128i add = _mm_set1_epi32(static_cast<int32_t>(kLcgAdd));
  const __m128 scale = _mm_set1_ps(2.384185791015625e-07f);
  const __m128 one = _mm_set1_ps(1.0f);
  runLanes<V>(in, out, n, [&](const __m128* x, __m128* y) {
    for (int j = 0; j < V; ++j) {
      // seed * kLcgMul + kLcgAdd modulo 2^32, from the two even and the two odd products.
      const __m128i even = _mm_mul_epu32(seed[j], mul);
      const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(seed[j], 32), mulOdd);
      const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                 _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
      seed[j] = _mm_add_epi32(product, add);
      const __m128 v = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(seed[j], 9)), scale), one);
      const __m128 lo = _mm_add_ps(low[j], _mm_mul_ps(k[j], band[j]));
      const __m128 hi = _mm_sub_ps(_mm_sub_ps(v, _mm_mul_ps(d[j], band[j])), lo);
      const __m128 bd = _mm_add_ps(band[j], _mm_mul_ps(k[j], hi));
      low[j] = lo;
      band[j] = bd;
      const __m128 s = _mm_mul_ps(g[j], _mm_add_ps(_mm_mul_ps(d[j], _mm_add_ps(hi, lo)), bd));
      if constexpr (AnyRing) {
        y[j] = _mm_or_ps(_mm_and_ps(ring[j], _mm_mul_ps(x[j], s)), _mm_andnot_ps(ring[j], _mm_add_ps(x[j], s)));
      } else {
        y[j] = _mm_add_ps(x[j], s);
      }
    }
  });
  for (int j = 0; j < V; ++j) {
    alignas(16) uint32_t sd[4];
    alignas(16) float lo[4], bd[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sd), seed[j]);
    _mm_store_ps(lo, low[j]);
    _mm_store_ps(bd, band[j]);
    for (int l = 0; l < 4 && 4 * j + l < lanes; ++l) {
      Oscillator& x = *o[4 * j + l];
      x.noiseSeed = sd[l];
      x.noiseLow = lo[l];
      x.noiseBand = bd[l];
    }
  }
}

}  // namespace

void oscillatorSetup(Oscillator& osc, const float* p, const RateConstants& rate) {
  osc.waveform = roundToInt(p[0]);
  osc.ring = roundToInt(p[1]);
  osc.detune = (p[2] - 64.0f) + (p[3] - 64.0f) * 0.0078125f;
  oscillatorRetune(osc, rate);
  osc.level = p[5] * 0.0078125f;
  float c = p[4] * 0.0078125f;
  osc.colorPhase = 2u * roundToU32Mod(c * 2147483648.0f);
  // A raw color byte above 128 would make the damping negative and the noise filter unstable.
  osc.noiseDamping = 1.0f - std::sqrt(c < 1.0f ? c : 1.0f);
}

void oscillatorRetune(Oscillator& osc, const RateConstants& rate) {
  float k = exp2Range10((osc.detune + 64.0f) * 0.0078125f) * rate.rateRatio;
  osc.noiseCoefficient = k < kNoiseCoefficientMax ? k : kNoiseCoefficientMax;
  float v = exp2((osc.pitch + osc.detune - 60.0f) * 0.0833333358168602f) * rate.pitchIncrementBase;
  // Saturates at half a cycle per sample, half the sample rate.
  osc.increment = v >= 2147483648.0f ? kHalf : static_cast<uint32_t>(roundToInt64(v));
}

void oscillatorReset(Oscillator& osc, int index) {
  static constexpr uint32_t kSeeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};
  osc.phase = 0;
  osc.noiseLow = 0.0f;
  osc.noiseBand = 0.0f;
  osc.noiseSeed = kSeeds[index];
}

void oscillatorRender(Oscillator& osc, float* buffer, int n, const float* const* aux) {
  switch (osc.waveform & 7) {
    case 0:
      break;
    case 1:
      if (osc.ring & 1) {
        renderTriSaw<Mix::Multiply>(osc, buffer, n);
      } else {
        renderTriSaw<Mix::Add>(osc, buffer, n);
      }
      break;
    case 2:
      if (osc.ring & 1) {
        renderPulse<Mix::Multiply>(osc, buffer, n);
      } else {
        renderPulse<Mix::Add>(osc, buffer, n);
      }
      break;
    case 3:
      renderSine(osc, buffer, n);
      break;
    case 4:
      renderNoise(osc, buffer, n);
      break;
    case 5:
      renderFmSine(osc, buffer, n);
      break;
    case 6:
      renderAux(osc, aux[0], buffer, n);
      break;
    case 7:
      renderAux(osc, aux[1], buffer, n);
      break;
  }
}

void oscillatorRenderMany(Oscillator* const* osc, float* const* buffers, int count, int n, const float* const* aux) {
  constexpr int kMany = 64;
  for (; count > kMany; count -= kMany, osc += kMany, buffers += kMany)
    oscillatorRenderMany(osc, buffers, kMany, n, aux);
  Oscillator* noise[kMany];
  float* noiseBuffers[kMany];
  int noiseCount = 0;
  for (int k = 0; k < count; ++k) {
    if ((osc[k]->waveform & 7) == 4) {
      noise[noiseCount] = osc[k];
      noiseBuffers[noiseCount++] = buffers[k];
    } else {
      oscillatorRender(*osc[k], buffers[k], n, aux);
    }
  }
  // Up to sixteen at once: each filter's recursion is a chain of five steps per sample, so
  // several vectors of them keep the arithmetic units busy.
  for (int first = 0; first < noiseCount; first += 16) {
    const int lanes = noiseCount - first < 16 ? noiseCount - first : 16;
    Oscillator* const* o = noise + first;
    float* const* b = noiseBuffers + first;
    bool anyRing = false;
    for (int k = 0; k < lanes; ++k) anyRing = anyRing || (o[k]->ring & 1) != 0;
    // Without a ring lane every lane adds, and the multiply and the choice drop out.
    if (anyRing) {
      switch ((lanes + 3) / 4) {
        case 1: noiseLanes<1, true>(o, b, lanes, n); break;
        case 2: noiseLanes<2, true>(o, b, lanes, n); break;
        case 3: noiseLanes<3, true>(o, b, lanes, n); break;
        default: noiseLanes<4, true>(o, b, lanes, n); break;
      }
    } else {
      switch ((lanes + 3) / 4) {
        case 1: noiseLanes<1, false>(o, b, lanes, n); break;
        case 2: noiseLanes<2, false>(o, b, lanes, n); break;
        case 3: noiseLanes<3, false>(o, b, lanes, n); break;
        default: noiseLanes<4, false>(o, b, lanes, n); break;
      }
    }
  }
}
