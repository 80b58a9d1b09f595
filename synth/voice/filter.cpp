// Filter: two-pass state-variable filter with five outputs, or a four-pole ladder low-pass.
#include "synth/voice/filter.h"

#include <emmintrin.h>

#include <cstring>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/simd_lanes.h"

namespace {

// Cutoff and resonance above 128 come only from raw bytes; beyond it both filters run away.
inline float clampParam(float v) { return v < 128.0f ? v : 128.0f; }

enum SvfOut { kLow = 1, kBand = 2, kHigh = 3, kNotch = 4, kPeak = 5 };

template <int Out>
void renderStateVariable(Filter& f, const float* in, float* out, int n) {
  const float e = denormalOffset;
  const float c = f.cutoff;
  const float d = f.damping;
  const int stride = f.stride;
  float low = f.low;
  float band = f.band;
  for (int k = 0; k < n; ++k) {
    const float x = in[k * stride] + e;
    // Two passes on the same input keep the filter usable up to a coefficient of 1.
    low = low + c * band - e;
    float high = x - d * band - low;
    band = band + c * high;
    low = low + c * band;
    high = x - d * band - low;
    band = band + c * high;
    float y;
    if constexpr (Out == kLow) {
      y = low;
    } else if constexpr (Out == kBand) {
      y = band;
    } else if constexpr (Out == kHigh) {
      y = high;
    } else if constexpr (Out == kNotch) {
      y = high + low;
    } else {
      y = high + band + low;
    }
    out[k * stride] = y;
  }
  f.low = low;
  f.band = band;
}

constexpr float kClipLimit = 3.4641016151377544f;  // 2 * sqrt(3)

template <bool HighPass>
void renderFourPole(Filter& f, const float* in, float* out, int n) {
  const float e = denormalOffset;
  const float gain = f.poleGain;
  const float feedback = f.poleFeedback;
  const float res = f.resonance;
  const int stride = f.stride;
  float s0 = f.stages[0], s1 = f.stages[1], s2 = f.stages[2], s3 = f.stages[3], s4 = f.stages[4];
  for (int k = 0; k < n; ++k) {
    const float x = in[k * stride];
    for (int pass = 0; pass < 2; ++pass) {
      const float u0 = x + e - res * s4;
      const float u1 = (u0 + s0) * gain + feedback * s1;
      const float u2 = (u1 + s1) * gain + feedback * s2;
      const float u3 = (u2 + s2) * gain + feedback * s3;
      float u4 = (u3 + s3) * gain + feedback * s4;
      s1 = u1;
      s2 = u2;
      s3 = u3;
      // Cubic soft clip of the last stage bounds the resonance. Beyond 2*sqrt(3) the cubic's
      // output outgrows its input (inverted), the loop gain passes one and the filter ran away
      // to infinity within a few samples on loud input or high resonance, so its input is held
      // there; what stays within that range is unchanged.
      u4 = u4 < -kClipLimit ? -kClipLimit : (u4 > kClipLimit ? kClipLimit : u4);
      s4 = u4 - u4 * u4 * u4 * 0.1666666716337204f - e;
      s0 = x;
    }
    out[k * stride] = HighPass ? x - s4 : s4;
  }
  f.stages[0] = s0;
  f.stages[1] = s1;
  f.stages[2] = s2;
  f.stages[3] = s3;
  f.stages[4] = s4;
}


// Several filters in SIMD lanes, four per vector: every lane performs the scalar loop's
// operations in the scalar loop's order, so each filter gets the same bits.
constexpr int kFamilyVectors = 4;                  // vectors of one family in a group
constexpr int kMaxLanes = 2 * 4 * kFamilyVectors;  // both families side by side

struct LaneGroup {
  Filter* f[kMaxLanes];
  const float* in[kMaxLanes];
  float* out[kMaxLanes];
};

template <class Get>
inline __m128 laneValues(const LaneGroup& g, int base, Get get) {
  return _mm_set_ps(get(*g.f[base + 3]), get(*g.f[base + 2]), get(*g.f[base + 1]), get(*g.f[base]));
}

template <class Put>
inline void storeLanes(const LaneGroup& g, int base, int end, __m128 v, Put put) {
  alignas(16) float t[4];
  _mm_store_ps(t, v);
  for (int l = 0; l < 4 && base + l < end; ++l) put(*g.f[base + l], t[l]);
}

// A lane's output selection when the lanes mix types.
inline __m128 typeMask(const LaneGroup& g, int base, int type) {
  auto m = [type](const Filter& f) { return (f.type & 7) == type ? -1 : 0; };
  return _mm_castsi128_ps(_mm_set_epi32(m(*g.f[base + 3]), m(*g.f[base + 2]), m(*g.f[base + 1]),
                                        m(*g.f[base])));
}

// V vectors of state-variable filters on the group's lanes from first on. Out: the type
// shared by every lane, or 0 for a per-lane choice.
template <int V, int Out>
struct StateVariableLanes {
  int first;
  __m128 c[V], d[V], low[V], band[V];
  // Per-lane choice: each output is the sum (high + band) + low with the terms a type does
  // not take replaced by -0, which adds as nothing to any value, -0 and NaN included.
  __m128 mLow[V], mBand[V], mHigh[V], zLow[V], zBand[V], zHigh[V];

  StateVariableLanes(const LaneGroup& g, int firstLane) : first(firstLane) {
    for (int j = 0; j < V; ++j) {
      const int base = first + 4 * j;
      c[j] = laneValues(g, base, [](const Filter& f) { return f.cutoff; });
      d[j] = laneValues(g, base, [](const Filter& f) { return f.damping; });
      low[j] = laneValues(g, base, [](const Filter& f) { return f.low; });
      band[j] = laneValues(g, base, [](const Filter& f) { return f.band; });
      if constexpr (Out == 0) {
        const __m128 isLow = typeMask(g, base, kLow), isBand = typeMask(g, base, kBand);
        const __m128 isHigh = typeMask(g, base, kHigh), isNotch = typeMask(g, base, kNotch);
        const __m128 isPeak = typeMask(g, base, kPeak);
        const __m128 negZero = _mm_set1_ps(-0.0f);
        mLow[j] = _mm_or_ps(_mm_or_ps(isLow, isNotch), isPeak);
        mBand[j] = _mm_or_ps(isBand, isPeak);
        mHigh[j] = _mm_or_ps(_mm_or_ps(isHigh, isNotch), isPeak);
        zLow[j] = _mm_andnot_ps(mLow[j], negZero);
        zBand[j] = _mm_andnot_ps(mBand[j], negZero);
        zHigh[j] = _mm_andnot_ps(mHigh[j], negZero);
      }
    }
  }

  inline void step(const __m128* x, __m128* y) {
    const __m128 e = _mm_set1_ps(denormalOffset);
    for (int j = 0; j < V; ++j) {
      const __m128 xe = _mm_add_ps(x[j], e);
      __m128 lo = _mm_sub_ps(_mm_add_ps(low[j], _mm_mul_ps(c[j], band[j])), e);
      __m128 hi = _mm_sub_ps(_mm_sub_ps(xe, _mm_mul_ps(d[j], band[j])), lo);
      __m128 bd = _mm_add_ps(band[j], _mm_mul_ps(c[j], hi));
      lo = _mm_add_ps(lo, _mm_mul_ps(c[j], bd));
      hi = _mm_sub_ps(_mm_sub_ps(xe, _mm_mul_ps(d[j], bd)), lo);
      bd = _mm_add_ps(bd, _mm_mul_ps(c[j], hi));
      low[j] = lo;
      band[j] = bd;
      if constexpr (Out == kLow) {
        y[j] = lo;
      } else if constexpr (Out == kBand) {
        y[j] = bd;
      } else if constexpr (Out == kHigh) {
        y[j] = hi;
      } else if constexpr (Out == kNotch) {
        y[j] = _mm_add_ps(hi, lo);
      } else if constexpr (Out == kPeak) {
        y[j] = _mm_add_ps(_mm_add_ps(hi, bd), lo);
      } else {
        const __m128 h = _mm_or_ps(_mm_and_ps(mHigh[j], hi), zHigh[j]);
        const __m128 b = _mm_or_ps(_mm_and_ps(mBand[j], bd), zBand[j]);
        const __m128 l = _mm_or_ps(_mm_and_ps(mLow[j], lo), zLow[j]);
        y[j] = _mm_add_ps(_mm_add_ps(h, b), l);
      }
    }
  }

  void store(const LaneGroup& g, int end) const {
    for (int j = 0; j < V; ++j) {
      storeLanes(g, first + 4 * j, end, low[j], [](Filter& f, float v) { f.low = v; });
      storeLanes(g, first + 4 * j, end, band[j], [](Filter& f, float v) { f.band = v; });
    }
  }
};

// V vectors of four-pole filters on the group's lanes from first on. Mode: 6 or 7 when
// every lane shares it, 0 for a per-lane choice.
template <int V, int Mode>
struct FourPoleLanes {
  int first;
  __m128 gain[V], fb[V], res[V], s0[V], s1[V], s2[V], s3[V], s4[V], high[V];

  FourPoleLanes(const LaneGroup& g, int firstLane) : first(firstLane) {
    for (int j = 0; j < V; ++j) {
      const int base = first + 4 * j;
      gain[j] = laneValues(g, base, [](const Filter& f) { return f.poleGain; });
      fb[j] = laneValues(g, base, [](const Filter& f) { return f.poleFeedback; });
      res[j] = laneValues(g, base, [](const Filter& f) { return f.resonance; });
      s0[j] = laneValues(g, base, [](const Filter& f) { return f.stages[0]; });
      s1[j] = laneValues(g, base, [](const Filter& f) { return f.stages[1]; });
      s2[j] = laneValues(g, base, [](const Filter& f) { return f.stages[2]; });
      s3[j] = laneValues(g, base, [](const Filter& f) { return f.stages[3]; });
      s4[j] = laneValues(g, base, [](const Filter& f) { return f.stages[4]; });
      if constexpr (Mode == 0) high[j] = typeMask(g, base, 7);
    }
  }

  inline void step(const __m128* x, __m128* y) {
    const __m128 e = _mm_set1_ps(denormalOffset);
    const __m128 sixth = _mm_set1_ps(0.1666666716337204f);
    for (int j = 0; j < V; ++j) {
      const __m128 xe = _mm_add_ps(x[j], e);
      for (int pass = 0; pass < 2; ++pass) {
        const __m128 u0 = _mm_sub_ps(xe, _mm_mul_ps(res[j], s4[j]));
        const __m128 u1 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(u0, s0[j]), gain[j]), _mm_mul_ps(fb[j], s1[j]));
        const __m128 u2 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(u1, s1[j]), gain[j]), _mm_mul_ps(fb[j], s2[j]));
        const __m128 u3 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(u2, s2[j]), gain[j]), _mm_mul_ps(fb[j], s3[j]));
        __m128 u4 = _mm_add_ps(_mm_mul_ps(_mm_add_ps(u3, s3[j]), gain[j]), _mm_mul_ps(fb[j], s4[j]));
        // The scalar loop's hold of the clip's input; this operand order passes a NaN on as it does.
        u4 = _mm_min_ps(_mm_set1_ps(kClipLimit), _mm_max_ps(_mm_set1_ps(-kClipLimit), u4));
        s1[j] = u1;
        s2[j] = u2;
        s3[j] = u3;
        const __m128 cube = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(u4, u4), u4), sixth);
        s4[j] = _mm_sub_ps(_mm_sub_ps(u4, cube), e);
        s0[j] = x[j];
      }
      if constexpr (Mode == 6) {
        y[j] = s4[j];
      } else if constexpr (Mode == 7) {
        y[j] = _mm_sub_ps(x[j], s4[j]);
      } else {
        const __m128 hp = _mm_sub_ps(x[j], s4[j]);
        y[j] = _mm_or_ps(_mm_and_ps(high[j], hp), _mm_andnot_ps(high[j], s4[j]));
      }
    }
  }

  void store(const LaneGroup& g, int end) const {
    for (int j = 0; j < V; ++j) {
      const int base = first + 4 * j;
      storeLanes(g, base, end, s0[j], [](Filter& f, float v) { f.stages[0] = v; });
      storeLanes(g, base, end, s1[j], [](Filter& f, float v) { f.stages[1] = v; });
      storeLanes(g, base, end, s2[j], [](Filter& f, float v) { f.stages[2] = v; });
      storeLanes(g, base, end, s3[j], [](Filter& f, float v) { f.stages[3] = v; });
      storeLanes(g, base, end, s4[j], [](Filter& f, float v) { f.stages[4] = v; });
    }
  }
};

// One family alone; end is the number of lanes in use.
template <class Lanes, int V>
void runFamily(const LaneGroup& g, int end, int n) {
  Lanes lanes(g, 0);
  runLanes<V>(g.in, g.out, n, [&](const __m128* x, __m128* y) { lanes.step(x, y); });
  lanes.store(g, end);
}

// Both families in one loop, so that the state-variable recursions run while the longer
// four-pole ones do: state-variable lanes first, four-pole lanes from 4*VS on, and each
// family's lanes in use end at svEnd and fpEnd.
template <int VS, int VF>
void runBoth(const LaneGroup& g, int svEnd, int fpEnd, int n) {
  StateVariableLanes<VS, 0> sv(g, 0);
  FourPoleLanes<VF, 0> fp(g, 4 * VS);
  runLanes<VS + VF>(g.in, g.out, n, [&](const __m128* x, __m128* y) {
    sv.step(x, y);
    fp.step(x + VS, y + VS);
  });
  sv.store(g, svEnd);
  fp.store(g, fpEnd);
}

// The type every lane from first to end shares, or 0.
inline int sharedType(const LaneGroup& g, int first, int end) {
  const int t = g.f[first]->type & 7;
  for (int l = first + 1; l < end; ++l)
    if ((g.f[l]->type & 7) != t) return 0;
  return t;
}

template <int V>
void stateVariableGroup(const LaneGroup& g, int lanes, int n) {
  switch (sharedType(g, 0, lanes)) {
    case kLow: runFamily<StateVariableLanes<V, kLow>, V>(g, lanes, n); break;
    case kBand: runFamily<StateVariableLanes<V, kBand>, V>(g, lanes, n); break;
    case kHigh: runFamily<StateVariableLanes<V, kHigh>, V>(g, lanes, n); break;
    case kNotch: runFamily<StateVariableLanes<V, kNotch>, V>(g, lanes, n); break;
    case kPeak: runFamily<StateVariableLanes<V, kPeak>, V>(g, lanes, n); break;
    default: runFamily<StateVariableLanes<V, 0>, V>(g, lanes, n); break;
  }
}

template <int V>
void fourPoleGroup(const LaneGroup& g, int lanes, int n) {
  switch (sharedType(g, 0, lanes)) {
    case 6: runFamily<FourPoleLanes<V, 6>, V>(g, lanes, n); break;
    case 7: runFamily<FourPoleLanes<V, 7>, V>(g, lanes, n); break;
    default: runFamily<FourPoleLanes<V, 0>, V>(g, lanes, n); break;
  }
}

template <int VS>
void bothGroup(int vf, const LaneGroup& g, int svEnd, int fpEnd, int n) {
  switch (vf) {
    case 1: runBoth<VS, 1>(g, svEnd, fpEnd, n); break;
    case 2: runBoth<VS, 2>(g, svEnd, fpEnd, n); break;
    case 3: runBoth<VS, 3>(g, svEnd, fpEnd, n); break;
    default: runBoth<VS, 4>(g, svEnd, fpEnd, n); break;
  }
}

// Lane slots [from, from + 4 * vectors) take jobs [first, first + used) of a list; the
// unused ones repeat the list's first job (so they stay as well-behaved as it is) and
// write into a scratch buffer, and their state is not kept.
void fillLanes(LaneGroup& g, int from, int vectors, Filter* const* f, const float* const* in,
               float* const* out, int first, int used, float* spare) {
  for (int l = 0; l < 4 * vectors; ++l) {
    const bool inUse = l < used;
    g.f[from + l] = f[first + (inUse ? l : 0)];
    g.in[from + l] = in[first + (inUse ? l : 0)];
    g.out[from + l] = inUse ? out[first + l] : spare;
  }
}

inline int vectorsFor(int lanes) { return (lanes + 3) / 4; }

// Runs the state-variable and the four-pole lists in groups of up to sixteen lanes of each,
// both families in one loop while both have filters left.
void renderLanes(Filter* const* sv, const float* const* svIn, float* const* svOut, int svCount,
                 Filter* const* fp, const float* const* fpIn, float* const* fpOut, int fpCount, int n) {
  float spare[kMaxBlock];
  constexpr int kFamilyLanes = 4 * kFamilyVectors;
  int svFirst = 0, fpFirst = 0;
  while (svFirst < svCount || fpFirst < fpCount) {
    const int svUsed = svCount - svFirst < kFamilyLanes ? svCount - svFirst : kFamilyLanes;
    const int fpUsed = fpCount - fpFirst < kFamilyLanes ? fpCount - fpFirst : kFamilyLanes;
    const int vs = vectorsFor(svUsed), vf = vectorsFor(fpUsed);
    LaneGroup g;
    if (svUsed > 0 && fpUsed > 0) {
      fillLanes(g, 0, vs, sv, svIn, svOut, svFirst, svUsed, spare);
      fillLanes(g, 4 * vs, vf, fp, fpIn, fpOut, fpFirst, fpUsed, spare);
      const int fpEnd = 4 * vs + fpUsed;
      switch (vs) {
        case 1: bothGroup<1>(vf, g, svUsed, fpEnd, n); break;
        case 2: bothGroup<2>(vf, g, svUsed, fpEnd, n); break;
        case 3: bothGroup<3>(vf, g, svUsed, fpEnd, n); break;
        default: bothGroup<4>(vf, g, svUsed, fpEnd, n); break;
      }
    } else if (svUsed > 0) {
      fillLanes(g, 0, vs, sv, svIn, svOut, svFirst, svUsed, spare);
      switch (vs) {
        case 1: stateVariableGroup<1>(g, svUsed, n); break;
        case 2: stateVariableGroup<2>(g, svUsed, n); break;
        case 3: stateVariableGroup<3>(g, svUsed, n); break;
        default: stateVariableGroup<4>(g, svUsed, n); break;
      }
    } else {
      fillLanes(g, 0, vf, fp, fpIn, fpOut, fpFirst, fpUsed, spare);
      switch (vf) {
        case 1: fourPoleGroup<1>(g, fpUsed, n); break;
        case 2: fourPoleGroup<2>(g, fpUsed, n); break;
        case 3: fourPoleGroup<3>(g, fpUsed, n); break;
        default: fourPoleGroup<4>(g, fpUsed, n); break;
      }
    }
    svFirst += svUsed;
    fpFirst += fpUsed;
  }
}

}  // namespace

void filterSetup(Filter& f, const float* p, const RateConstants& rate) {
  f.type = roundToInt(p[0]);
  const float cutoff = clampParam(p[1]);
  const float resonance = clampParam(p[2]);
  // Above 1 (sample rates below 44100 Hz with high cutoffs) neither form stays stable.
  float fc = exp2Range10(cutoff * 0.0078125f) * rate.rateRatio;
  fc = fc < 1.0f ? fc : 1.0f;
  if (f.type < 6) {
    f.damping = 1.0f - resonance * 0.0078125f;
    f.cutoff = fc;
  } else {
    const float w = fc * 0.25f;
    const float t = 1.0f - w;
    const float gain = w + 0.8f * w * t;
    f.poleGain = gain;
    f.poleFeedback = 1.0f - 2.0f * gain;
    f.resonance = 4.0f * (resonance * 0.0078125f) * (1.0f + 0.5f * t * (1.0f - t + 5.6f * (t * t)));
  }
}

void filterRender(Filter& f, const float* in, float* out, int n) {
  switch (f.type & 7) {
    case 0:
      if (in != out) std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
      break;
    case 1:
      renderStateVariable<kLow>(f, in, out, n);
      break;
    case 2:
      renderStateVariable<kBand>(f, in, out, n);
      break;
    case 3:
      renderStateVariable<kHigh>(f, in, out, n);
      break;
    case 4:
      renderStateVariable<kNotch>(f, in, out, n);
      break;
    case 5:
      renderStateVariable<kPeak>(f, in, out, n);
      break;
    case 6:
      renderFourPole<false>(f, in, out, n);
      break;
    case 7:
      renderFourPole<true>(f, in, out, n);
      break;
  }
}

void filterClear(Filter& f) {
  f.low = 0.0f;
  f.band = 0.0f;
  for (float& s : f.stages) s = 0.0f;
  f.stride = 1;
}

void filterRenderMany(Filter* const* f, const float* const* in, float* const* out, int count, int n) {
  constexpr int kMaxBatch = 64;
  for (; count > kMaxBatch; count -= kMaxBatch, f += kMaxBatch, in += kMaxBatch, out += kMaxBatch)
    filterRenderMany(f, in, out, kMaxBatch, n);
  Filter* sv[kMaxBatch];
  const float* svIn[kMaxBatch];
  float* svOut[kMaxBatch];
  Filter* fp[kMaxBatch];
  const float* fpIn[kMaxBatch];
  float* fpOut[kMaxBatch];
  int svCount = 0, fpCount = 0;
  for (int k = 0; k < count; ++k) {
    const int type = f[k]->type & 7;
    if (f[k]->stride != 1 || type == 0) {
      filterRender(*f[k], in[k], out[k], n);
    } else if (type < 6) {
      sv[svCount] = f[k];
      svIn[svCount] = in[k];
      svOut[svCount++] = out[k];
    } else {
      fp[fpCount] = f[k];
      fpIn[fpCount] = in[k];
      fpOut[fpCount++] = out[k];
    }
  }
  renderLanes(sv, svIn, svOut, svCount, fp, fpIn, fpOut, fpCount, n);
}
