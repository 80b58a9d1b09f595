// Filter render over lanes: the state-variable and four-pole recursions, for one filter, a
// stereo pair or many filters side by side.
#pragma once
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "synth/engine_widths.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/filter.h"

namespace BW_LANES_ISA {

namespace filter_lanes {

// The state-variable filter over N lanes: coefficient c, damping d and the two integrators.
// step takes a sample and leaves the three outputs in low, band and high.
template <int N>
struct StateVariable {
  F32<N> c, d, low, band, high;

  BW_INLINE void step(F32<N> in) {
    const float e = denormalOffset;
    const F32<N> x = in + e;
    // Two passes on the same input keep the filter usable up to a coefficient of 1.
    F32<N> lo = low + c * band - e;
    F32<N> hi = x - d * band - lo;
    F32<N> bd = band + c * hi;
    lo = lo + c * bd;
    hi = x - d * bd - lo;
    bd = bd + c * hi;
    low = lo;
    band = bd;
    high = hi;
  }
};

constexpr float kClipLimit = 3.4641016151377544f;  // 2 * sqrt(3)

// The four-pole filter over N lanes: four one-pole stages with feedback from the last, s0 the
// input before. step takes a sample x and returns the low-pass output s4 (x - s4 is the
// high-pass one).
template <int N>
struct FourPole {
  F32<N> gain, feedback, res, s0, s1, s2, s3, s4;

  BW_INLINE F32<N> step(F32<N> x) {
    const float e = denormalOffset;
    const F32<N> xe = x + e;
    for (int pass = 0; pass < 2; ++pass) {
      const F32<N> u0 = xe - res * s4;
      const F32<N> u1 = (u0 + s0) * gain + feedback * s1;
      const F32<N> u2 = (u1 + s1) * gain + feedback * s2;
      const F32<N> u3 = (u2 + s2) * gain + feedback * s3;
      F32<N> u4 = (u3 + s3) * gain + feedback * s4;
      s1 = u1;
      s2 = u2;
      s3 = u3;
      // Cubic soft clip of the last stage bounds the resonance. Beyond 2*sqrt(3) the cubic's
      // output outgrows its input (inverted), the loop gain passes one and the filter ran away
      // to infinity within a few samples on loud input or high resonance, so its input is held
      // there; what stays within that range is unchanged, and a NaN passes on.
      u4 = minOf(F32<N>(kClipLimit), maxOf(F32<N>(-kClipLimit), u4));
      s4 = u4 - u4 * u4 * u4 * 0.1666666716337204f - e;
      s0 = x;
    }
    return s4;
  }
};

// ---- the lanes of a group of filters ------------------------------------------------------

// The output type of a group of lanes as a run-time value that all of them share: one loop for
// every type at one lane (the size build), where the choice is the same branch at every sample.
constexpr int kChosen = -1;

template <int N, class Get>
BW_INLINE F32<N> fieldLanes(Filter* const* f, Get get) {
  return gatherLanes<N>([&](int l) { return get(*f[l]); });
}

// All ones in the lanes whose filter type is one of types, else 0.
template <int N>
BW_INLINE U32<N> typeLanes(Filter* const* f, std::initializer_list<int> types) {
  return gatherIntLanes<N>([&](int l) {
    for (int t : types)
      if ((f[l]->type & 7) == t) return ~0u;
    return 0u;
  });
}

// N state-variable filters, lane l running *f[l]. Out: the output type every lane shares, 0
// when each lane takes its own, or kChosen for the type of f[0], which every lane shares.
template <int N, int Out>
struct StateVariableLanes {
  StateVariable<N> f;
  int type;  // Out == kChosen
  // Out == 0: each output is the sum (high + band) + low with the terms a type does not take
  // replaced by -0, which adds as nothing to any value, -0 and NaN included: a term keeps its
  // bits where its mask is all ones and becomes the sign bit alone elsewhere.
  U32<N> keepHigh, keepBand, keepLow, noneHigh, noneBand, noneLow;

  BW_INLINE explicit StateVariableLanes(Filter* const* filters) {
    f.c = fieldLanes<N>(filters, [](const Filter& x) { return x.cutoff; });
    f.d = fieldLanes<N>(filters, [](const Filter& x) { return x.damping; });
    f.low = fieldLanes<N>(filters, [](const Filter& x) { return x.low; });
    f.band = fieldLanes<N>(filters, [](const Filter& x) { return x.band; });
    if constexpr (Out == kChosen) type = filters[0]->type & 7;
    if constexpr (Out == 0) {
      keepHigh = typeLanes<N>(filters, {kFilterHighPass, kFilterNotch, kFilterPeak});
      keepBand = typeLanes<N>(filters, {kFilterBandPass, kFilterPeak});
      keepLow = typeLanes<N>(filters, {kFilterLowPass, kFilterNotch, kFilterPeak});
      noneHigh = (keepHigh ^ ~0u) & 0x80000000u;
      noneBand = (keepBand ^ ~0u) & 0x80000000u;
      noneLow = (keepLow ^ ~0u) & 0x80000000u;
    }
  }

  BW_INLINE F32<N> step(F32<N> in) {
    f.step(in);
    const F32<N> lo = f.low, bd = f.band, hi = f.high;
    if constexpr (Out == kFilterLowPass) {
      return lo;
    } else if constexpr (Out == kFilterBandPass) {
      return bd;
    } else if constexpr (Out == kFilterHighPass) {
      return hi;
    } else if constexpr (Out == kFilterNotch) {
      return hi + lo;
    } else if constexpr (Out == kFilterPeak) {
      return hi + bd + lo;
    } else if constexpr (Out == kChosen) {
      if (type == kFilterLowPass) return lo;
      if (type == kFilterBandPass) return bd;
      if (type == kFilterHighPass) return hi;
      if (type == kFilterNotch) return hi + lo;
      return hi + bd + lo;
    } else {
      const F32<N> h = floatsOf((bitsOf(hi) & keepHigh) | noneHigh);
      const F32<N> b = floatsOf((bitsOf(bd) & keepBand) | noneBand);
      const F32<N> l = floatsOf((bitsOf(lo) & keepLow) | noneLow);
      return h + b + l;
    }
  }

  BW_INLINE void store(Filter* const* filters, int used) const {
    scatterLanes<N>(f.low, used, [&](int l, float v) { filters[l]->low = v; });
    scatterLanes<N>(f.band, used, [&](int l, float v) { filters[l]->band = v; });
  }
};

// N four-pole filters, lane l running *f[l]. Mode: kFilterLowPass4 or kFilterHighPass4 when every lane
// shares it, 0 when each lane takes its own, kChosen for the mode of f[0], which every lane
// shares.
template <int N, int Mode>
struct FourPoleLanes {
  FourPole<N> f;
  M32<N> high;  // Mode == 0: the high-pass lanes
  bool highPass;  // Mode == kChosen

  BW_INLINE explicit FourPoleLanes(Filter* const* filters) {
    f.gain = fieldLanes<N>(filters, [](const Filter& x) { return x.poleGain; });
    f.feedback = fieldLanes<N>(filters, [](const Filter& x) { return x.poleFeedback; });
    f.res = fieldLanes<N>(filters, [](const Filter& x) { return x.resonance; });
    f.s0 = fieldLanes<N>(filters, [](const Filter& x) { return x.stages[0]; });
    f.s1 = fieldLanes<N>(filters, [](const Filter& x) { return x.stages[1]; });
    f.s2 = fieldLanes<N>(filters, [](const Filter& x) { return x.stages[2]; });
    f.s3 = fieldLanes<N>(filters, [](const Filter& x) { return x.stages[3]; });
    f.s4 = fieldLanes<N>(filters, [](const Filter& x) { return x.stages[4]; });
    if constexpr (Mode == 0) high = typeLanes<N>(filters, {kFilterHighPass4}) == ~0u;
    if constexpr (Mode == kChosen) highPass = (filters[0]->type & 7) == kFilterHighPass4;
  }

  BW_INLINE F32<N> step(F32<N> x) {
    const F32<N> low = f.step(x);
    if constexpr (Mode == kFilterLowPass4) {
      return low;
    } else if constexpr (Mode == kFilterHighPass4) {
      return x - low;
    } else if constexpr (Mode == kChosen) {
      return highPass ? x - low : low;
    } else {
      return select(high, x - low, low);
    }
  }

  BW_INLINE void store(Filter* const* filters, int used) const {
    scatterLanes<N>(f.s0, used, [&](int l, float v) { filters[l]->stages[0] = v; });
    scatterLanes<N>(f.s1, used, [&](int l, float v) { filters[l]->stages[1] = v; });
    scatterLanes<N>(f.s2, used, [&](int l, float v) { filters[l]->stages[2] = v; });
    scatterLanes<N>(f.s3, used, [&](int l, float v) { filters[l]->stages[3] = v; });
    scatterLanes<N>(f.s4, used, [&](int l, float v) { filters[l]->stages[4] = v; });
  }
};

// The one choice of a filter type among the loops: f(std::integral_constant<int, t>()) with t the
// type given at run time when it is one of the families asked for (a mask of the two below),
// else with t = 0, which a family's lanes take as "each lane its own type" (and one filter as
// bypass). FilterLanes<N, t> is the lanes of type t's family.
inline constexpr int kStateVariableTypes = 1;
inline constexpr int kFourPoleTypes = 2;

template <int Families, class F>
BW_INLINE void withFilterType(int type, F f) {
  using std::integral_constant;
  if constexpr ((Families & kStateVariableTypes) != 0) {
    switch (type) {
      case kFilterLowPass: return f(integral_constant<int, kFilterLowPass>());
      case kFilterBandPass: return f(integral_constant<int, kFilterBandPass>());
      case kFilterHighPass: return f(integral_constant<int, kFilterHighPass>());
      case kFilterNotch: return f(integral_constant<int, kFilterNotch>());
      case kFilterPeak: return f(integral_constant<int, kFilterPeak>());
      default: break;
    }
  }
  if constexpr ((Families & kFourPoleTypes) != 0) {
    switch (type) {
      case kFilterLowPass4: return f(integral_constant<int, kFilterLowPass4>());
      case kFilterHighPass4: return f(integral_constant<int, kFilterHighPass4>());
      default: break;
    }
  }
  f(integral_constant<int, 0>());
}

template <int N, int Type>
using FilterLanes = std::conditional_t<Type == kFilterLowPass4 || Type == kFilterHighPass4, FourPoleLanes<N, Type>,
                                       StateVariableLanes<N, Type>>;

// One filter, sample k read at in[k * stride] and written at out[k * stride].
template <class Lanes>
void runOne(Filter& f, const float* in, float* out, int n) {
  Filter* const one[1] = {&f};
  Lanes lanes(one);
  const int stride = f.stride;
  for (int k = 0; k < n; ++k) lanes.step(F32<1>(in[k * stride])).store(out + k * stride);
  lanes.store(one, 1);
}

// The left and right filters of an interleaved stereo buffer as two lanes.
template <class Lanes>
void runPair(Filter& left, Filter& right, float* frames, int n) {
  Filter* const pair[2] = {&left, &right};
  Lanes lanes(pair);
  for (int i = 0; i < n; ++i) lanes.step(F32<2>::load(frames + 2 * i)).store(frames + 2 * i);
  lanes.store(pair, 2);
}

// N filters of one family, filter l from in[l] into out[l]; the first used lanes are kept.
template <class Lanes, int N>
void runFamily(Filter* const* f, const float* const* in, float* const* out, int used, int n) {
  Lanes lanes(f);
  runLanes<N>(in, out, n, [&](F32<N> x) BW_INLINE_LAMBDA { return lanes.step(x); });
  lanes.store(f, used);
}

// Both families in one loop, so that the state-variable recursions run while the longer
// four-pole ones do: lanes 0 ... NS - 1 state-variable, NS ... NS + NF - 1 four-pole.
template <int NS, int NF>
void runBoth(Filter* const* f, const float* const* in, float* const* out, int svUsed, int fpUsed, int n) {
  StateVariableLanes<NS, 0> sv(f);
  FourPoleLanes<NF, 0> fp(f + NS);
  runLanes<NS + NF>(in, out, n, [&](F32<NS + NF> x) BW_INLINE_LAMBDA {
    F32<NS + NF> y;
    setLanes<0>(y, sv.step(lanesOf<NS, 0>(x)));
    setLanes<NS>(y, fp.step(lanesOf<NF, NS>(x)));
    return y;
  });
  sv.store(f, svUsed);
  fp.store(f + NS, fpUsed);
}

// Two state-variable filters in series on each of N lanes: lane l runs first[l] and then
// second[l] on its output, sample by sample.
template <int N>
struct SerialPairLanes {
  StateVariableLanes<N, 0> first, second;

  BW_INLINE SerialPairLanes(Filter* const* a, Filter* const* b) : first(a), second(b) {}
  BW_INLINE F32<N> step(F32<N> x) { return second.step(first.step(x)); }
  BW_INLINE void store(Filter* const* a, Filter* const* b, int used) const {
    first.store(a, used);
    second.store(b, used);
  }
};

// runBoth with pairs in series between the two families: lanes 0 ... NS - 1 state-variable,
// then NP pairs (f holds their first filters, second their second ones), then NF four-pole.
template <int NS, int NP, int NF>
void runWithPairs(Filter* const* f, Filter* const* second, const float* const* in, float* const* out, int svUsed,
                  int pairUsed, int fpUsed, int n) {
  constexpr int N = NS + NP + NF;
  SerialPairLanes<NP> pair(f + NS, second);
  FourPoleLanes<NF, 0> fp(f + NS + NP);
  if constexpr (NS > 0) {
    StateVariableLanes<NS, 0> sv(f);
    runLanes<N>(in, out, n, [&](F32<N> x) BW_INLINE_LAMBDA {
      F32<N> y;
      setLanes<0>(y, sv.step(lanesOf<NS, 0>(x)));
      setLanes<NS>(y, pair.step(lanesOf<NP, NS>(x)));
      setLanes<NS + NP>(y, fp.step(lanesOf<NF, NS + NP>(x)));
      return y;
    });
    sv.store(f, svUsed);
  } else {
    runLanes<N>(in, out, n, [&](F32<N> x) BW_INLINE_LAMBDA {
      F32<N> y;
      setLanes<0>(y, pair.step(lanesOf<NP, 0>(x)));
      setLanes<NP>(y, fp.step(lanesOf<NF, NP>(x)));
      return y;
    });
  }
  pair.store(f + NS, second, pairUsed);
  fp.store(f + NS + NP, fpUsed);
}

template <int N>
void stateVariableFamily(int type, Filter* const* f, const float* const* in, float* const* out, int used, int n) {
  withFilterType<kStateVariableTypes>(type, [&](auto t) {
    runFamily<StateVariableLanes<N, decltype(t)::value>, N>(f, in, out, used, n);
  });
}

template <int N>
void fourPoleFamily(int type, Filter* const* f, const float* const* in, float* const* out, int used, int n) {
  withFilterType<kFourPoleTypes>(type, [&](auto t) {
    runFamily<FourPoleLanes<N, decltype(t)::value>, N>(f, in, out, used, n);
  });
}

// The type (AND 7) every one of count filters shares, or 0.
inline int sharedType(Filter* const* f, int count) {
  const int t = f[0]->type & 7;
  for (int k = 1; k < count; ++k)
    if ((f[k]->type & 7) != t) return 0;
  return t;
}

// A list of filter jobs of one family.
struct Jobs {
  Filter** f;
  const float** in;
  float** out;
  int count;
};

// A filter that runs in its family's lanes: not bypassed, on consecutive samples.
inline bool runsInLanes(const Filter& f) { return f.stride == 1 && (f.type & 7) != kFilterBypass; }

// The filters of the list that run in lanes, each into its family's jobs, in list order.
inline void listFamilies(Filter* const* f, const float* const* in, float* const* out, int count, Jobs& sv,
                         Jobs& fp) {
  for (int k = 0; k < count; ++k) {
    if (!runsInLanes(*f[k])) continue;
    Jobs& j = (f[k]->type & 7) < kFilterLowPass4 ? sv : fp;
    j.f[j.count] = f[k];
    j.in[j.count] = in[k];
    j.out[j.count++] = out[k];
  }
}

// Lanes of each family in a group, in blocks of the width: state-variable ones alone up to 16
// at width 4 and 64 at width 8 (two blocks of eight leave the recursion's latency idle: 32 lanes
// measured a third faster on 26 filters, and a stage of more than 32 runs faster in one loop
// than in two); beside four-pole ones, whose long chains set the pace of the loop, up to 32 at
// width 4 and 64 at width 8 (26 filters and 2 four-pole ones measured 13% faster in one loop
// than in two at width 4); four-pole ones up to 16.
template <int W>
struct GroupShape {
  static constexpr int kSvBlocks = W == 8 ? 8 : 4;
  static constexpr int kSvBlocksBeside = 8;
  static constexpr int kFpBlocks = W == 8 ? 2 : 4;
};

// The loops of groups of lanes, by their counts of blocks: a group of svBlocks state-variable
// and fpBlocks four-pole blocks (either may be 0) runs in GroupLoops<W, Part>::run with Part
// its loopPart. The parts only share the loops out among translation units: the engine builds
// each part in one of its own, since all of them in one took minutes to compile. Each loop goes
// to the part with the least work so far, the largest first, so that the parts take about as
// long to build (a loop's work: its blocks; a family's, with its six or three output types,
// three times its blocks).
template <int W>
inline constexpr int kGroupLoopParts = W == 4 ? 12 : 6;

template <int W>
struct LoopParts {
  using Shape = GroupShape<W>;
  static constexpr int kSv = Shape::kSvBlocksBeside > Shape::kSvBlocks ? Shape::kSvBlocksBeside : Shape::kSvBlocks;
  int part[kSv + 1][Shape::kFpBlocks + 1] = {};

  constexpr LoopParts() {
    struct Loop {
      int sv, fp, work;
    };
    Loop loops[(kSv + 1) * (Shape::kFpBlocks + 1)] = {};
    int count = 0;
    for (int s = 1; s <= Shape::kSvBlocksBeside; ++s)
      for (int f = 1; f <= Shape::kFpBlocks; ++f) loops[count++] = {s, f, s + f};
    for (int s = 1; s <= Shape::kSvBlocks; ++s) loops[count++] = {s, 0, 3 * s};
    for (int f = 1; f <= Shape::kFpBlocks; ++f) loops[count++] = {0, f, 3 * f};
    for (int i = 1; i < count; ++i)
      for (int j = i; j > 0 && loops[j].work > loops[j - 1].work; --j) {
        const Loop t = loops[j];
        loops[j] = loops[j - 1];
        loops[j - 1] = t;
      }
    int load[kGroupLoopParts<W>] = {};
    for (int i = 0; i < count; ++i) {
      int least = 0;
      for (int q = 1; q < kGroupLoopParts<W>; ++q)
        if (load[q] < load[least]) least = q;
      part[loops[i].sv][loops[i].fp] = least;
      load[least] += loops[i].work;
    }
  }
};

template <int W>
constexpr int loopPart(int svBlocks, int fpBlocks) {
  constexpr LoopParts<W> parts;
  return parts.part[svBlocks][fpBlocks];
}

template <int W, int Part>
struct GroupLoops {
  // type: the type the group's filters share (or 0), when they are of one family.
  static void run(int svBlocks, int fpBlocks, int type, Filter* const* f, const float* const* in,
                  float* const* out, int svUsed, int fpUsed, int n);
};

template <int W, int Part>
void GroupLoops<W, Part>::run(int svBlocks, int fpBlocks, int type, Filter* const* f, const float* const* in,
                              float* const* out, int svUsed, int fpUsed, int n) {
  using Shape = GroupShape<W>;
  if (svBlocks > 0 && fpBlocks > 0) {
    withConstant<Shape::kSvBlocksBeside>(svBlocks - 1, [&](auto bs) {
      withConstant<Shape::kFpBlocks>(fpBlocks - 1, [&](auto bf) {
        constexpr int SB = decltype(bs)::value + 1, FB = decltype(bf)::value + 1;
        if constexpr (loopPart<W>(SB, FB) == Part) runBoth<W * SB, W * FB>(f, in, out, svUsed, fpUsed, n);
      });
    });
  } else if (svBlocks > 0) {
    withConstant<Shape::kSvBlocks>(svBlocks - 1, [&](auto bs) {
      constexpr int SB = decltype(bs)::value + 1;
      if constexpr (loopPart<W>(SB, 0) == Part) stateVariableFamily<W * SB>(type, f, in, out, svUsed, n);
    });
  } else {
    withConstant<Shape::kFpBlocks>(fpBlocks - 1, [&](auto bf) {
      constexpr int FB = decltype(bf)::value + 1;
      if constexpr (loopPart<W>(0, FB) == Part) fourPoleFamily<W * FB>(type, f, in, out, fpUsed, n);
    });
  }
}

// Runs the state-variable and the four-pole lists in groups of lanes, both families in one
// loop while both have filters left.
template <int W>
void renderGroups(const Jobs& sv, const Jobs& fp, int n) {
  using Shape = GroupShape<W>;
  constexpr int kSvLanes = W * Shape::kSvBlocks, kSvBeside = W * Shape::kSvBlocksBeside;
  constexpr int kFpLanes = W * Shape::kFpBlocks;
  constexpr int kLanes = (kSvLanes > kSvBeside ? kSvLanes : kSvBeside) + kFpLanes;
  float spare[kMaxBlock];
  int svFirst = 0, fpFirst = 0;
  while (svFirst < sv.count || fpFirst < fp.count) {
    const int fpUsed = fp.count - fpFirst < kFpLanes ? fp.count - fpFirst : kFpLanes;
    const int svMax = fpUsed > 0 ? kSvBeside : kSvLanes;
    const int svUsed = sv.count - svFirst < svMax ? sv.count - svFirst : svMax;
    const int svBlocks = (svUsed + W - 1) / W, fpBlocks = (fpUsed + W - 1) / W;
    Filter* f[kLanes];
    const float* in[kLanes];
    float* out[kLanes];
    fillLaneSlots(W * svBlocks, svUsed, sv.f + svFirst, sv.in + svFirst, sv.out + svFirst, f, in, out, spare);
    const int o = W * svBlocks;
    fillLaneSlots(W * fpBlocks, fpUsed, fp.f + fpFirst, fp.in + fpFirst, fp.out + fpFirst, f + o, in + o, out + o,
                  spare);
    const int type = svUsed == 0 ? sharedType(f, fpUsed) : (fpUsed == 0 ? sharedType(f, svUsed) : 0);
    withConstant<kGroupLoopParts<W>>(loopPart<W>(svBlocks, fpBlocks), [&](auto part) {
      GroupLoops<W, decltype(part)::value>::run(svBlocks, fpBlocks, type, f, in, out, svUsed, fpUsed, n);
    });
    svFirst += svUsed;
    fpFirst += fpUsed;
  }
}

inline void filterRenderOne(Filter& f, const float* in, float* out, int n);

}  // namespace filter_lanes

template <int W>
void filterRender(Filter& f, const float* in, float* out, int n);

namespace filter_lanes {

// The jobs at one lane: still scalar code, but two filters of the same type at a time, so
// that the two recursions overlap (one alone waits on its own chain of operations); one loop
// per family serves every type.
inline void renderPairs(Filter* const* f, const float* const* in, float* const* out, int count, int n) {
  int waiting[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (int k = 0; k < count; ++k) {
    const int type = f[k]->type & 7;
    if (f[k]->stride != 1 || type == kFilterBypass) {
      filterRender<1>(*f[k], in[k], out[k], n);
    } else if (waiting[type] < 0) {
      waiting[type] = k;
    } else {
      const int j = waiting[type];
      waiting[type] = -1;
      Filter* const pf[2] = {f[j], f[k]};
      const float* const pin[2] = {in[j], in[k]};
      float* const pout[2] = {out[j], out[k]};
      if (type < kFilterLowPass4) {
        runFamily<StateVariableLanes<2, kChosen>, 2>(pf, pin, pout, 2, n);
      } else {
        runFamily<FourPoleLanes<2, kChosen>, 2>(pf, pin, pout, 2, n);
      }
    }
  }
  for (int j : waiting)
    if (j >= 0) filterRender<1>(*f[j], in[j], out[j], n);
}

}  // namespace filter_lanes

namespace filter_lanes {
// One filter over n samples, sample k read at in + k * stride and written at out + k * stride;
// in may equal out. One lane: its recursion is serial.
inline void filterRenderOne(Filter& f, const float* in, float* out, int n) {
  constexpr int kBoth = kStateVariableTypes | kFourPoleTypes;
  withFilterType<kBoth>(f.type & 7, [&](auto t) {
    if constexpr (decltype(t)::value != 0) {
      runOne<FilterLanes<1, decltype(t)::value>>(f, in, out, n);
    } else if (in != out) {
      std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
    }
  });
}
}  // namespace filter_lanes

// filterRender: one filter over n samples, sample k read at in + k * stride and written at
// out + k * stride; in may equal out. The same at every width: the recursion is serial.
// At one lane (the size build) one loop per family for all its types.
template <int W>
void filterRender(Filter& f, const float* in, float* out, int n) {
  using namespace filter_lanes;
  if constexpr (W == 1) {
    const int type = f.type & 7;
    if (type == kFilterBypass) {
      if (in != out) std::memmove(out, in, static_cast<size_t>(n) * sizeof(float));
    } else if (type < kFilterLowPass4) {
      runOne<StateVariableLanes<1, kChosen>>(f, in, out, n);
    } else {
      runOne<FourPoleLanes<1, kChosen>>(f, in, out, n);
    }
  } else {
    filterRenderOne(f, in, out, n);
  }
}

// The two filters of an interleaved stereo buffer, left over the left samples and right over
// the right ones, as filterRender of each with stride 2 gives them. Above one lane the two
// sides run as a pair of lanes when they share their type.
template <int W>
void filterRenderStereo(Filter& left, Filter& right, float* frames, int n) {
  using namespace filter_lanes;
  left.stride = 2;
  right.stride = 2;
  const int type = left.type & 7;
  if (W == 1 || type == kFilterBypass || (right.type & 7) != type) {
    filterRender<W>(left, frames, frames, n);
    filterRender<W>(right, frames + 1, frames + 1, n);
    return;
  }
  if constexpr (W > 1) {
    constexpr int kBoth = kStateVariableTypes | kFourPoleTypes;
    withFilterType<kBoth>(type, [&](auto t) {
      if constexpr (decltype(t)::value != 0) runPair<FilterLanes<2, decltype(t)::value>>(left, right, frames, n);
    });
  }
}

// filterRender of count independent filters, filter k from in[k] into out[k] (n consecutive
// samples each); in[k] may equal out[k]. Each filter computes exactly what filterRender gives
// it; above one lane, several run side by side so that their recursions overlap.
template <int W>
void filterRenderMany(Filter* const* f, const float* const* in, float* const* out, int count, int n) {
  using namespace filter_lanes;
  if constexpr (W == 1) {
    renderPairs(f, in, out, count, n);
  } else {
    constexpr int kMaxBatch = 64;
    for (; count > kMaxBatch; count -= kMaxBatch, f += kMaxBatch, in += kMaxBatch, out += kMaxBatch)
      filterRenderMany<W>(f, in, out, kMaxBatch, n);
    Filter* svf[kMaxBatch];
    const float* svIn[kMaxBatch];
    float* svOut[kMaxBatch];
    Filter* fpf[kMaxBatch];
    const float* fpIn[kMaxBatch];
    float* fpOut[kMaxBatch];
    Jobs sv{svf, svIn, svOut, 0}, fp{fpf, fpIn, fpOut, 0};
    for (int k = 0; k < count; ++k)
      if (!runsInLanes(*f[k])) filterRender<W>(*f[k], in[k], out[k], n);
    listFamilies(f, in, out, count, sv, fp);
    renderGroups<W>(sv, fp, n);
  }
}

// Pairs of state-variable filters in series that fit beside the four-pole ones of a stage:
// at width 8, up to eight pairs beside up to eight four-pole filters and 32 state-variable
// ones, all state-variable and stride 1.
inline constexpr int kPairLanes = 8;
inline constexpr int kPairSvBeside = 32;

// filterRenderMany of count filters and, in the same call, count pairs of filters in series
// (pair k: pairFirst[k] and then pairSecond[k] on pairBuffer[k], in place). At width 8, when
// the stage has four-pole filters to run beside (as filterRenderMany would group them), the
// pairs' two recursions run in their loop, whose pace the four-pole chains set; otherwise
// the first filters of the pairs run as a stage after the others, and then the second ones.
template <int W>
void filterRenderManyWithPairs(Filter* const* f, const float* const* in, float* const* out, int count,
                               Filter* const* pairFirst, Filter* const* pairSecond, float* const* pairBuffer,
                               int pairs, int n) {
  using namespace filter_lanes;
  if constexpr (W == 8) {
    constexpr int kMaxBatch = 64;
    Filter* svf[kMaxBatch];
    const float* svIn[kMaxBatch];
    float* svOut[kMaxBatch];
    Filter* fpf[kMaxBatch];
    const float* fpIn[kMaxBatch];
    float* fpOut[kMaxBatch];
    Jobs svJobs{svf, svIn, svOut, 0}, fpJobs{fpf, fpIn, fpOut, 0};
    bool fits = pairs > 0 && pairs <= kPairLanes && count <= kMaxBatch;
    if (fits) listFamilies(f, in, out, count, svJobs, fpJobs);
    const int sv = svJobs.count, fp = fpJobs.count;
    fits = fits && fp > 0 && fp <= W && sv <= kPairSvBeside;
    auto stateVariable = [](const Filter& x) { return runsInLanes(x) && (x.type & 7) < kFilterLowPass4; };
    for (int k = 0; fits && k < pairs; ++k) fits = stateVariable(*pairFirst[k]) && stateVariable(*pairSecond[k]);
    if (fits) {
      for (int k = 0; k < count; ++k)
        if (!runsInLanes(*f[k])) filterRender<W>(*f[k], in[k], out[k], n);
      constexpr int kLanes = kPairSvBeside + kPairLanes + W;
      float spare[kMaxBlock];
      Filter* lf[kLanes];
      const float* lin[kLanes];
      float* lout[kLanes];
      Filter* second[kPairLanes];
      const int svBlocks = (sv + W - 1) / W;
      const int o = W * svBlocks;
      fillLaneSlots(o, sv, svf, svIn, svOut, lf, lin, lout, spare);
      fillLaneSlots(kPairLanes, pairs, pairFirst, pairBuffer, pairBuffer, lf + o, lin + o, lout + o, spare);
      for (int s = 0; s < kPairLanes; ++s) second[s] = pairSecond[s < pairs ? s : 0];
      fillLaneSlots(W, fp, fpf, fpIn, fpOut, lf + o + kPairLanes, lin + o + kPairLanes, lout + o + kPairLanes, spare);
      withConstant<kPairSvBeside / W + 1>(svBlocks, [&](auto b) {
        constexpr int NS = W * decltype(b)::value;
        runWithPairs<NS, kPairLanes, W>(lf, second, lin, lout, sv, pairs, fp, n);
      });
      return;
    }
  }
  filterRenderMany<W>(f, in, out, count, n);
  const float* from[kPairLanes * 8];
  for (int first = 0; first < pairs; first += kPairLanes * 8) {
    const int m = pairs - first < kPairLanes * 8 ? pairs - first : kPairLanes * 8;
    for (int k = 0; k < m; ++k) from[k] = pairBuffer[first + k];
    filterRenderMany<W>(pairFirst + first, from, pairBuffer + first, m, n);
    filterRenderMany<W>(pairSecond + first, from, pairBuffer + first, m, n);
  }
}

// The group loops are built by the engine's render units (synth/render/filters.cpp).
#define BW_GROUP_LOOPS_AT(w)                             \
  extern template struct filter_lanes::GroupLoops<w, 0>; \
  extern template struct filter_lanes::GroupLoops<w, 1>; \
  extern template struct filter_lanes::GroupLoops<w, 2>; \
  extern template struct filter_lanes::GroupLoops<w, 3>; \
  extern template struct filter_lanes::GroupLoops<w, 4>; \
  extern template struct filter_lanes::GroupLoops<w, 5>;
#if defined(BW_ENGINE_AT_4)
static_assert(filter_lanes::kGroupLoopParts<4> == 12, "the parts here and in the build");
BW_GROUP_LOOPS_AT(4)
extern template struct filter_lanes::GroupLoops<4, 6>;
extern template struct filter_lanes::GroupLoops<4, 7>;
extern template struct filter_lanes::GroupLoops<4, 8>;
extern template struct filter_lanes::GroupLoops<4, 9>;
extern template struct filter_lanes::GroupLoops<4, 10>;
extern template struct filter_lanes::GroupLoops<4, 11>;
#endif
#if defined(BW_ENGINE_AT_8)
static_assert(filter_lanes::kGroupLoopParts<8> == 6, "the parts here and in the build");
BW_GROUP_LOOPS_AT(8)
#endif
#undef BW_GROUP_LOOPS_AT

}  // namespace BW_LANES_ISA
