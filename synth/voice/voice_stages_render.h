// Voice render over lanes, above one lane: a group's recursive stages (both filter passes, the
// shaper's filters, the DC blockers with the gain ramps) overlapped in one loop.
#pragma once
#include <cstring>
#include <type_traits>

#include "synth/engine_widths.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/rate_constants.h"
#include "synth/voice/dc_blocker_render.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/filter_render.h"
#include "synth/voice/shaper_render.h"
#include "synth/voice/voice.h"

namespace BW_LANES_ISA {

namespace voice_stages {


// f(std::integral_constant<int, m>()) for the smallest m of the menu not below value; false when
// value is above them all.
template <int First, int... Rest, class F>
BW_INLINE bool withMenu(int value, F f) {
  if (value <= First) {
    f(std::integral_constant<int, First>());
    return true;
  }
  if constexpr (sizeof...(Rest) > 0) {
    return withMenu<Rest...>(value, f);
  } else {
    return false;
  }
}

// The block counts the loop is built for: up to 16 voices at width 8 and 8 at width 4 (8 and 12
// voices measured 3 to 8% faster in one loop). With more lanes in it the loop's arithmetic, not
// the four-pole chain, sets its pace, and 26 voices measured 5 to 10% slower than stage by stage.
template <int W>
struct OverlapShapes {
  static constexpr int kSv = W == 8 ? 3 : 4, kFp = 1, kDc = 2;
  template <class F>
  static BW_INLINE bool sv(int b, F f) {
    if constexpr (W == 8) {
      return withMenu<0, 1, 2, 3>(b, f);
    } else {
      return withMenu<0, 1, 2, 3, 4>(b, f);
    }
  }
  template <class F>
  static BW_INLINE bool fp(int b, F f) { return withMenu<0, 1>(b, f); }
  template <class F>
  static BW_INLINE bool dc(int b, F f) { return withMenu<1, 2>(b, f); }
};

// Every recursion of a voice's chain waits on its own chain of operations: a four-pole filter's
// two passes per sample take about 120 cycles whatever the number of lanes beside it, a
// state-variable filter's a fifth of that. Run one stage after the other and their waits add
// up; here they run in one loop, skewed in time, so the shorter ones ride on the longest:
// iteration i runs filter 1 (and filter 2 of the Parallel voices) on block i of B samples, the
// serial filters 2 on block i - 1, which the first ones finished in the iteration before, the
// shapers' filters one block later still, and the DC blockers with the gain ramps one block
// after the last filters. Each filter sees the samples it sees stage by stage, in the same
// order, so every bit stays the same.
//
// The lanes of a family (state-variable, four-pole, DC blocker) form one group of native blocks
// stepping in the loop; each block belongs to one stage and takes its samples with that stage's
// delay (its lag, in blocks). Outside its stage's window a block reads zeros and writes into a
// scratch buffer; it takes its filters' states when its window opens and gives them back when
// it closes.
template <int B>
struct Plan {
  // Blocks of each family at most.
  static constexpr int kSvBlocks = OverlapShapes<B>::kSv, kFpBlocks = OverlapShapes<B>::kFp;
  static constexpr int kDcBlocks = OverlapShapes<B>::kDc;

  struct Family {
    Filter* f[kSvBlocks * B];
    const float* in[kSvBlocks * B];
    float* out[kSvBlocks * B];
    int lag[kSvBlocks];
    int used[kSvBlocks];
    int blocks;
  };
  Family sv, fp;

  DcBlocker* dc[kDcBlocks * B];
  const float* dcIn[kDcBlocks * B];
  float* dcOut[kDcBlocks * B];
  float gain[kDcBlocks * B], gainStep[kDcBlocks * B];
  int dcUsed[kDcBlocks];
  int dcBlocks;
  int dcLag;

  int sampleBlocks;  // whole blocks of B samples in the render
  bool fits;

  // Blocks for count filters of one stage, filter k at f[k] on buffer[k]; the unused lanes of the
  // last block repeat its first filter into a scratch buffer.
  void add(Family& fam, int maxBlocks, Filter* const* f, float* const* buffer, int count, int lag, float* sink) {
    for (int first = 0; first < count; first += B) {
      if (fam.blocks == maxBlocks) {
        fits = false;
        return;
      }
      const int used = count - first < B ? count - first : B;
      const int j = fam.blocks++;
      fam.lag[j] = lag;
      fam.used[j] = used;
      for (int l = 0; l < B; ++l) {
        const int k = first + (l < used ? l : 0);
        fam.f[j * B + l] = f[k];
        fam.in[j * B + l] = buffer[k];
        fam.out[j * B + l] = l < used ? buffer[k] : sink;
      }
    }
  }
};

// One stage's filter jobs sorted by family.
struct StageJobs {
  Filter* sv[64];
  float* svBuffer[64];
  Filter* fp[64];
  float* fpBuffer[64];
  int svCount = 0, fpCount = 0;
  bool any() const { return svCount + fpCount > 0; }
  // Bypass filters leave their buffer as it is; false for a filter the loop does not take.
  bool add(Filter& f, float* buffer) {
    const int type = f.type & 7;
    if (f.stride != 1) return false;
    if (type == kFilterBypass) return true;
    if (type < kFilterLowPass4) {
      sv[svCount] = &f;
      svBuffer[svCount++] = buffer;
    } else {
      fp[fpCount] = &f;
      fpBuffer[fpCount++] = buffer;
    }
    return true;
  }
};

struct NoLanes {
  BW_INLINE explicit NoLanes(Filter* const*) {}
};

// The overlapped loop with SB state-variable, FB four-pole and DB blocker blocks of B lanes over
// iterations blocks of samples; between(i) runs after iteration i.
template <int B, int SB, int FB, int DB, class Between>
void runOverlapped(Plan<B>& p, int iterations, float r, Between between) {
  constexpr int NS = SB * B, NF = FB * B, ND = DB * B;
  using Sv = std::conditional_t<(SB > 0), filter_lanes::StateVariableLanes<(SB > 0 ? NS : B), 0>, NoLanes>;
  using Fp = std::conditional_t<(FB > 0), filter_lanes::FourPoleLanes<(FB > 0 ? NF : B), 0>, NoLanes>;
  static const float zeros[B] = {};
  float sink[B];
  const float* zeroRows[B];
  float* sinkRows[B];
  for (int l = 0; l < B; ++l) {
    zeroRows[l] = zeros;
    sinkRows[l] = sink;
  }
  Sv sv(p.sv.f);
  Fp fp(p.fp.f);
  const F32<ND> coefficient(r);
  F32<ND> x1, y1, g;
  const F32<ND> step = F32<ND>::load(p.gainStep);
  const int T = p.sampleBlocks;

  // A window opens: the block takes its filters' states; it closes: it gives them back to the
  // lanes in use.
  auto windows = [&](int it) {
    if constexpr (SB > 0) {
      for (int j = 0; j < SB; ++j) {
        Filter* const* f = p.sv.f + j * B;
        if (it == p.sv.lag[j] && it > 0) {
          setFloatBlock(sv.low, j, gatherLanes<B>([&](int l) { return f[l]->low; }));
          setFloatBlock(sv.band, j, gatherLanes<B>([&](int l) { return f[l]->band; }));
        }
        if (it == p.sv.lag[j] + T) {
          scatterLanes<B>(floatBlockOf(sv.low, j), p.sv.used[j], [&](int l, float v) { f[l]->low = v; });
          scatterLanes<B>(floatBlockOf(sv.band, j), p.sv.used[j], [&](int l, float v) { f[l]->band = v; });
        }
      }
    }
    if constexpr (FB > 0) {
      for (int j = 0; j < FB; ++j) {
        Filter* const* f = p.fp.f + j * B;
        if (it == p.fp.lag[j] && it > 0) {
          setFloatBlock(fp.s0, j, gatherLanes<B>([&](int l) { return f[l]->stages[0]; }));
          setFloatBlock(fp.s1, j, gatherLanes<B>([&](int l) { return f[l]->stages[1]; }));
          setFloatBlock(fp.s2, j, gatherLanes<B>([&](int l) { return f[l]->stages[2]; }));
          setFloatBlock(fp.s3, j, gatherLanes<B>([&](int l) { return f[l]->stages[3]; }));
          setFloatBlock(fp.s4, j, gatherLanes<B>([&](int l) { return f[l]->stages[4]; }));
        }
        if (it == p.fp.lag[j] + T) {
          const int used = p.fp.used[j];
          scatterLanes<B>(floatBlockOf(fp.s0, j), used, [&](int l, float v) { f[l]->stages[0] = v; });
          scatterLanes<B>(floatBlockOf(fp.s1, j), used, [&](int l, float v) { f[l]->stages[1] = v; });
          scatterLanes<B>(floatBlockOf(fp.s2, j), used, [&](int l, float v) { f[l]->stages[2] = v; });
          scatterLanes<B>(floatBlockOf(fp.s3, j), used, [&](int l, float v) { f[l]->stages[3] = v; });
          scatterLanes<B>(floatBlockOf(fp.s4, j), used, [&](int l, float v) { f[l]->stages[4] = v; });
        }
      }
    }
    if (it == p.dcLag) {
      x1 = gatherLanes<ND>([&](int l) { return p.dc[l]->x1Left; });
      y1 = gatherLanes<ND>([&](int l) { return p.dc[l]->y1Left; });
      g = F32<ND>::load(p.gain);
    }
    if (it == p.dcLag + T) {
      float a[ND], b[ND], c[ND];
      x1.store(a);
      y1.store(b);
      g.store(c);
      for (int j = 0; j < DB; ++j)
        for (int l = j * B; l < j * B + p.dcUsed[j]; ++l) {
          p.dc[l]->x1Left = a[l];
          p.dc[l]->y1Left = b[l];
          p.gain[l] = c[l];
        }
    }
  };

  x1 = y1 = g = F32<ND>(0.0f);
  // The blocks of samples of one iteration, transposed: xs[j][t] holds sample t of block j's lanes.
  F32<B> xs[SB > 0 ? SB : 1][B] = {}, xf[FB > 0 ? FB : 1][B] = {}, xd[DB][B] = {};
  // A family's blocks of one iteration in and out of its rows; a block outside its window reads
  // zeros and writes into the sink.
  auto loadBlocks = [&](int blocks, const float* const* in, const bool* on, const int* at, F32<B> (*x)[B])
      BW_INLINE_LAMBDA {
    for (int j = 0; j < blocks; ++j) loadColumns<B, 1>(on[j] ? in + j * B : zeroRows, at[j], x[j]);
  };
  auto storeBlocks = [&](int blocks, float* const* out, const bool* on, const int* at, F32<B> (*x)[B])
      BW_INLINE_LAMBDA {
    for (int j = 0; j < blocks; ++j) storeColumns<B, 1>(on[j] ? out + j * B : sinkRows, at[j], x[j]);
  };
  // Sample t of a filter family's blocks through one step of its lanes.
  auto stepBlocks = [&]<int NB>(auto& lanes, F32<B> (*x)[B], int t) BW_INLINE_LAMBDA {
    F32<NB * B> in;
    for (int j = 0; j < NB; ++j) setFloatBlock(in, j, x[j][t]);
    const F32<NB * B> y = lanes.step(in);
    for (int j = 0; j < NB; ++j) x[j][t] = floatBlockOf(y, j);
  };
  for (int it = 0; it < iterations; ++it) {
    if (it <= p.dcLag || it >= T) windows(it);
    bool svOn[SB > 0 ? SB : 1], fpOn[FB > 0 ? FB : 1];
    int svAt[SB > 0 ? SB : 1], fpAt[FB > 0 ? FB : 1];
    auto offset = [&](int lag, bool& on) {
      on = it >= lag && it < lag + T;
      return on ? B * (it - lag) : 0;
    };
    // Every block's loads, then the steps, then the stores: a stage may work in place. A family
    // none of whose blocks is in its window (before the later stages start, after the earlier
    // ones end) does not step at all, so the prologue and the epilogue cost only what runs.
    bool svAny = false, fpAny = false;
    for (int j = 0; j < SB; ++j) {
      svAt[j] = offset(p.sv.lag[j], svOn[j]);
      svAny = svAny || svOn[j];
    }
    for (int j = 0; j < FB; ++j) {
      fpAt[j] = offset(p.fp.lag[j], fpOn[j]);
      fpAny = fpAny || fpOn[j];
    }
    bool dcOn;
    const int dcAt = offset(p.dcLag, dcOn);
    if (svAny) loadBlocks(SB, p.sv.in, svOn, svAt, xs);
    if (fpAny) loadBlocks(FB, p.fp.in, fpOn, fpAt, xf);
    if (dcOn)
      for (int j = 0; j < DB; ++j) loadColumns<B, 1>(p.dcIn + j * B, dcAt, xd[j]);
    for (int t = 0; t < B; ++t) {
      if constexpr (SB > 0) {
        if (svAny) stepBlocks.template operator()<SB>(sv, xs, t);
      }
      if constexpr (FB > 0) {
        if (fpAny) stepBlocks.template operator()<FB>(fp, xf, t);
      }
      if (dcOn) {
        F32<ND> x;
        for (int j = 0; j < DB; ++j) setFloatBlock(x, j, xd[j][t]);
        const F32<ND> ramped = dc_lanes::dcStep(x, x1, y1, coefficient) * g;
        g = g + step;
        for (int j = 0; j < DB; ++j) xd[j][t] = floatBlockOf(ramped, j);
      }
    }
    if (svAny) storeBlocks(SB, p.sv.out, svOn, svAt, xs);
    if (fpAny) storeBlocks(FB, p.fp.out, fpOn, fpAt, xf);
    if (dcOn)
      for (int j = 0; j < DB; ++j) storeColumns<B, 1>(p.dcOut + j * B, dcAt, xd[j]);
    between(it);
  }
  windows(iterations);
}

// Pads a family's blocks up to Count with blocks that never take a sample.
template <int Count, int B>
void padBlocks(typename Plan<B>::Family& fam, float* sink) {
  for (int j = 0; j < Count; ++j) {
    if (j < fam.blocks) continue;
    fam.lag[j] = 1 << 20;
    fam.used[j] = 0;
    for (int l = 0; l < B; ++l) {
      fam.f[j * B + l] = fam.f[0];
      fam.in[j * B + l] = sink;
      fam.out[j * B + l] = sink;
    }
  }
}

// Between the iterations: the Parallel mix of the block filter 1 finished, and the shapers
// that are no filters on the block the last filters finished.
template <int W>
struct BetweenBlocks {
  static constexpr int B = W;
  Voice* const* voices;
  float* const* work;
  const int* parallelOf;
  float* const* parallelOut;
  const int* shaped;
  int parallelCount, shapedCount;
  int lagA, lag, T;

  BW_INLINE void operator()(int it) const {
    const int mixed = it - lagA;
    if (lagA >= 0 && mixed >= 0 && mixed < T) {
      const int i = B * mixed;
      for (int j = 0; j < parallelCount; ++j) {
        const Voice& v = *voices[parallelOf[j]];
        float* w = work[parallelOf[j]];
        const float* w2 = parallelOut[j];
        (F32<B>::load(w + i) * v.balance1 + F32<B>::load(w2 + i) * v.balance2).store(w + i);
      }
    }
    const int done = it - lag;
    if (done >= 0 && done < T)
      for (int j = 0; j < shapedCount; ++j) shaperRenderMono<W>(voices[shaped[j]]->shaper, work[shaped[j]] + B * done, B);
  }
};

// The overlapped loops by their shapes: a plan of sv.blocks state-variable blocks runs in
// OverlapLoops<W, Part>::run with Part its count of blocks modulo kOverlapLoopParts. The parts
// only share the loops out among translation units (the engine builds each in one of its own,
// since all of them in one took minutes to compile). False for a shape the loop has no form
// of.
inline constexpr int kOverlapLoopParts = 3;

template <int W, int Part>
struct OverlapLoops {
  static bool run(Plan<W>& p, int iterations, float r, const BetweenBlocks<W>& between, float* sink);
};

template <int W, int Part>
bool OverlapLoops<W, Part>::run(Plan<W>& p, int iterations, float r, const BetweenBlocks<W>& between, float* sink) {
  constexpr int B = W;
  return OverlapShapes<W>::sv(p.sv.blocks, [&](auto sb) {
    constexpr int SB = decltype(sb)::value;
    if constexpr (SB % kOverlapLoopParts == Part) {
      OverlapShapes<W>::fp(p.fp.blocks, [&](auto fb) {
        OverlapShapes<W>::dc(p.dcBlocks, [&](auto db) {
          constexpr int FB = decltype(fb)::value, DB = decltype(db)::value;
          padBlocks<SB, B>(p.sv, sink);
          padBlocks<FB, B>(p.fp, sink);
          runOverlapped<B, SB, FB, DB>(p, iterations, r, between);
        });
      });
    }
  });
}

// The filters, shapers, DC blockers and gain ramps of count voices (at most 32) on their
// oscillators' sum in work[k]; parallel[k] takes filter 2's copy of a Parallel voice. Returns
// false, having changed nothing, for a group the loop does not take (the caller then renders
// it stage by stage).
template <int W>
bool renderStagesOverlapped(Voice* const* voices, float* const* work, float (*parallel)[kMaxBlock], int count,
                            int n, const RateConstants& rate) {
  constexpr int B = W;
  static_assert(floatBlock(W) == W && floatBlock(2 * W) == W, "blocks of the native width");
  const int T = n / B;
  if (T == 0 || count > Plan<B>::kDcBlocks * B) return false;
  StageJobs a, b, c;
  float* parallelOut[32];
  int parallelCount = 0, parallelOf[32];
  int shaped[32], shapedCount = 0;
  for (int k = 0; k < count; ++k) {
    Voice& v = *voices[k];
    if (v.route == kRouteParallel) {
      if (!a.add(v.filters[1], parallel[k])) return false;
      parallelOf[parallelCount] = k;
      parallelOut[parallelCount++] = parallel[k];
    }
    if (!a.add(v.filters[0], work[k])) return false;
    if (v.route != kRouteParallel && v.route != kRouteSingle && !b.add(v.filters[1], work[k])) return false;
    Shaper& s = v.shaper;
    const int mode = s.mode & 15;
    if (mode > kShaperDecimate) {
      s.filterLeft.stride = 1;
      c.add(s.filterLeft, work[k]);
    } else if (mode != 0) {
      shaped[shapedCount++] = k;
    }
  }
  int lag = -1;
  const int lagA = a.any() || parallelCount > 0 ? ++lag : -1;
  const int lagB = b.any() ? ++lag : -1;
  const int lagC = c.any() ? ++lag : -1;
  if (lag < 0) return false;

  Plan<B> p;
  float sink[kMaxBlock];
  p.sv.blocks = p.fp.blocks = 0;
  p.fits = true;
  p.add(p.sv, Plan<B>::kSvBlocks, a.sv, a.svBuffer, a.svCount, lagA, sink);
  p.add(p.sv, Plan<B>::kSvBlocks, b.sv, b.svBuffer, b.svCount, lagB, sink);
  p.add(p.sv, Plan<B>::kSvBlocks, c.sv, c.svBuffer, c.svCount, lagC, sink);
  p.add(p.fp, Plan<B>::kFpBlocks, a.fp, a.fpBuffer, a.fpCount, lagA, sink);
  p.add(p.fp, Plan<B>::kFpBlocks, b.fp, b.fpBuffer, b.fpCount, lagB, sink);
  p.add(p.fp, Plan<B>::kFpBlocks, c.fp, c.fpBuffer, c.fpCount, lagC, sink);
  if (!p.fits) return false;
  p.sampleBlocks = T;
  p.dcLag = lag + 1;
  p.dcBlocks = (count + B - 1) / B;
  if (p.dcBlocks > Plan<B>::kDcBlocks) return false;
  for (int l = 0; l < Plan<B>::kDcBlocks * B; ++l) {
    const int k = l < count ? l : 0;
    p.dc[l] = &voices[k]->dcBlocker;
    p.dcIn[l] = work[k];
    p.dcOut[l] = l < count ? work[k] : sink;
    p.gain[l] = voices[k]->gain;
    p.gainStep[l] = voices[k]->gainStep;
  }
  for (int j = 0; j < Plan<B>::kDcBlocks; ++j) {
    const int used = count - j * B;
    p.dcUsed[j] = used < 0 ? 0 : (used < B ? used : B);
  }

  for (int j = 0; j < parallelCount; ++j)
    std::memcpy(parallelOut[j], work[parallelOf[j]], static_cast<size_t>(n) * sizeof(float));

  const BetweenBlocks<W> between{voices, work, parallelOf, parallelOut, shaped, parallelCount, shapedCount,
                                 lagA, lag, T};
  const float r = rate.dcCoefficient;
  const int iterations = T + p.dcLag;
  bool ran = false;
  withLaneBlocks<kOverlapLoopParts>(p.sv.blocks % kOverlapLoopParts + 1, [&](auto part) {
    ran = OverlapLoops<W, decltype(part)::value - 1>::run(p, iterations, r, between, sink);
  });
  (void)ran;

  // The samples after the last whole block, stage by stage.
  const int from = B * T, rest = n - from;
  if (rest > 0) {
    auto runFilters = [&](const StageJobs& s) {
      Filter* f[128];
      const float* in[128];
      float* out[128];
      int jobs = 0;
      for (int j = 0; j < s.svCount; ++j) {
        f[jobs] = s.sv[j];
        in[jobs] = out[jobs] = s.svBuffer[j] + from;
        ++jobs;
      }
      for (int j = 0; j < s.fpCount; ++j) {
        f[jobs] = s.fp[j];
        in[jobs] = out[jobs] = s.fpBuffer[j] + from;
        ++jobs;
      }
      filterRenderMany<W>(f, in, out, jobs, rest);
    };
    runFilters(a);
    for (int j = 0; j < parallelCount; ++j) {
      const Voice& v = *voices[parallelOf[j]];
      float* w = work[parallelOf[j]];
      const float* w2 = parallelOut[j];
      for (int i = from; i < n; ++i) (F32<1>::load(w + i) * v.balance1 + F32<1>::load(w2 + i) * v.balance2).store(w + i);
    }
    runFilters(b);
    runFilters(c);
    for (int j = 0; j < shapedCount; ++j) shaperRenderMono<W>(voices[shaped[j]]->shaper, work[shaped[j]] + from, rest);
    DcBlocker* dc[32];
    float* buffers[32];
    for (int k = 0; k < count; ++k) {
      dc[k] = &voices[k]->dcBlocker;
      buffers[k] = work[k] + from;
    }
    dcBlockGainMonoMany<W>(dc, buffers, p.gain, p.gainStep, count, rest, r);
  }
  for (int k = 0; k < count; ++k) voices[k]->gain = p.gain[k];
  return true;
}

// The overlapped loops are built by the engine's render units (synth/render/stages.cpp).
static_assert(kOverlapLoopParts == 3, "the parts here and in the build");
#if defined(BW_ENGINE_AT_4)
extern template struct OverlapLoops<4, 0>;
extern template struct OverlapLoops<4, 1>;
extern template struct OverlapLoops<4, 2>;
#endif
#if defined(BW_ENGINE_AT_8)
extern template struct OverlapLoops<8, 0>;
extern template struct OverlapLoops<8, 1>;
extern template struct OverlapLoops<8, 2>;
#endif

}  // namespace voice_stages


}  // namespace BW_LANES_ISA
