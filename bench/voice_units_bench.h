// Speed of the filter, shaper, DC blocker and voice stages at a lane width W.
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>

#include "synth/platform.h"
#include "synth/rate_constants.h"
#include "synth/voice/voice_render.h"

// In the instruction set's namespace: the AVX2 unit has its own copy.
namespace BW_LANES_ISA {
namespace voice_units_bench {

inline const RateConstants& benchRate() {
  static const RateConstants rate = [] {
    RateConstants r{};
    rateConstantsCompute(r, 44100);
    return r;
  }();
  return rate;
}

constexpr int kMax = 64;
constexpr int kFrames = 128;

inline void fillBuffer(float* x, int n, int seed) {
  for (int i = 0; i < n; ++i) x[i] = static_cast<float>((i * (seed + 3)) % 41) * 0.01f - 0.2f;
}

// False (and the benchmark skipped) when this unit's instruction set is missing.
inline bool runs(benchmark::State& st) {
  if (kNativeWidth == 8 && !processorHasAvx2()) {
    st.SkipWithError("no AVX2 on this processor");
    return false;
  }
  return true;
}

// Seconds per lane-sample (per filter-sample, blocker-sample, voice-frame ...), with its SI prefix.
inline void countItems(benchmark::State& st, int perIteration) {
  st.SetItemsProcessed(st.iterations() * perIteration);
  st.counters["time/item"] = benchmark::Counter(static_cast<double>(st.iterations()) * perIteration,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One filter stage of a busy voice group: st.range(0) state-variable filters of mixed types
// (mostly low-pass, as songs use them) and st.range(1) four-pole ones, each on its own buffer.
template <int W>
void filterStage(benchmark::State& st) {
  if (!runs(st)) return;
  const int sv = static_cast<int>(st.range(0)), count = sv + static_cast<int>(st.range(1));
  static Filter filters[kMax];
  static float buffers[kMax][kMaxBlock];
  Filter* f[kMax];
  const float* in[kMax];
  float* out[kMax];
  for (int k = 0; k < count; ++k) {
    const float type = k < sv ? (k % 4 == 3 ? 4.0f : 1.0f) : 6.0f + (k & 1);
    const float p[3] = {type, 60.0f + k, 40.0f + k};
    filterClear(filters[k]);
    filterSetup(filters[k], p, benchRate());
    fillBuffer(buffers[k], kFrames, k);
    f[k] = &filters[k];
    in[k] = out[k] = buffers[k];
  }
  for (auto _ : st) {
    filterRenderMany<W>(f, in, out, count, kFrames);
    benchmark::ClobberMemory();
  }
  countItems(st, kFrames * count);
}

// The voices' DC blockers with their gain ramps, st.range(0) of them.
template <int W>
void dcGainStage(benchmark::State& st) {
  if (!runs(st)) return;
  const int count = static_cast<int>(st.range(0));
  static DcBlocker dc[kMax];
  static float buffers[kMax][kMaxBlock];
  DcBlocker* s[kMax];
  float* b[kMax];
  float gain[kMax], step[kMax];
  for (int k = 0; k < count; ++k) {
    dcBlockerClear(dc[k]);
    fillBuffer(buffers[k], kFrames, k);
    s[k] = &dc[k];
    b[k] = buffers[k];
    gain[k] = 0.5f;
    step[k] = 0.0f;
  }
  for (auto _ : st) {
    dcBlockGainMonoMany<W>(s, b, gain, step, count, kFrames, benchRate().dcCoefficient);
    benchmark::ClobberMemory();
  }
  countItems(st, kFrames * count);
}

// st.range(0) channels' stereo DC blockers side by side, or one stereo blocker when 0.
template <int W>
void dcStereoStage(benchmark::State& st) {
  if (!runs(st)) return;
  const int count = static_cast<int>(st.range(0));
  static DcBlocker dc[kMax];
  static float frames[kMax][2 * kMaxBlock];
  DcBlocker* s[kMax];
  float* b[kMax];
  for (int k = 0; k < (count > 0 ? count : 1); ++k) {
    dcBlockerClear(dc[k]);
    fillBuffer(frames[k], 2 * kFrames, k);
    s[k] = &dc[k];
    b[k] = frames[k];
  }
  for (auto _ : st) {
    if (count == 0) {
      dcBlockStereo<W>(dc[0], frames[0], kFrames, benchRate().dcCoefficient);
    } else {
      dcBlockStereoMany<W>(s, b, count, kFrames, benchRate().dcCoefficient);
    }
    benchmark::ClobberMemory();
  }
  countItems(st, kFrames * (count > 0 ? count : 1));
}

// The stereo shaper of a channel in mode st.range(0) on one block.
template <int W>
void shaperStereo(benchmark::State& st) {
  if (!runs(st)) return;
  Shaper s{};
  shaperReset(s);
  const float p[4] = {static_cast<float>(st.range(0)), 50.0f, 90.0f, 70.0f};
  shaperSetup(s, p, benchRate());
  static float frames[2 * kMaxBlock];
  fillBuffer(frames, 2 * kFrames, 1);
  for (auto _ : st) {
    shaperRenderStereo<W>(s, frames, kFrames);
    benchmark::ClobberMemory();
  }
  countItems(st, kFrames);
}

// One voice's signal panned into a channel buffer.
template <int W>
void mixOut(benchmark::State& st) {
  if (!runs(st)) return;
  Voice v{};
  v.panLeft = 0.8f;
  v.panRight = 0.6f;
  static float work[kMaxBlock], frames[2 * kMaxBlock];
  fillBuffer(work, kFrames, 2);
  std::memset(frames, 0, sizeof frames);
  for (auto _ : st) {
    voiceMixOut<W>(v, work, frames, kFrames);
    benchmark::ClobberMemory();
  }
  countItems(st, kFrames);
}

// st.range(0) voices through oscillators, both filters, shaper, DC blocker and gain ramp, side
// by side: TriSaw, Pulse and Sine into a low-pass (a four-pole one on every eighth voice), a
// second filter in series on every third, overdrive on every fourth.
template <int W>
void voiceGroup(benchmark::State& st) {
  if (!runs(st)) return;
  const int count = static_cast<int>(st.range(0));
  static Voice voices[32];
  static float work[32][kMaxBlock];
  static float auxBuses[2][2 * kMaxBlock];
  const float* const aux[2] = {auxBuses[0], auxBuses[1]};
  Voice* v[32];
  float* w[32];
  for (int k = 0; k < count; ++k) {
    float p[kVoiceParams];
    for (float& x : p) x = 64.0f;
    for (int o = 0; o < 3; ++o) {
      p[2 + 6 * o] = static_cast<float>(1 + o);
      p[3 + 6 * o] = 0.0f;
      p[6 + 6 * o] = 40.0f;
      p[7 + 6 * o] = 90.0f;
    }
    p[20] = k % 8 == 7 ? 6.0f : 1.0f;
    p[21] = 70.0f + k;
    p[23] = 3.0f;
    p[26] = k % 3 == 0 ? 1.0f : 0.0f;
    p[28] = k % 4 == 0 ? 1.0f : 0.0f;
    Voice& x = voices[k];
    x = Voice{};
    x.note = 48 + k;
    voiceReset(x, 0, 0);
    voiceSetup(x, p, benchRate());
    x.gain = 0.5f;
    v[k] = &x;
    w[k] = work[k];
  }
  for (auto _ : st) {
    voiceRenderMany<W>(v, w, count, kFrames, benchRate(), aux);
    benchmark::ClobberMemory();
  }
  countItems(st, kFrames * count);
}

}  // namespace voice_units_bench
}  // namespace BW_LANES_ISA

#define BW_VOICE_UNIT_BENCHMARKS(W)                                                                \
  BENCHMARK(BW_LANES_ISA::voice_units_bench::filterStage<W>)                                      \
      ->Name("FilterStage/W" #W)                                                                  \
      ->ArgNames({"sv", "fp"})                                                                    \
      ->Args({7, 0})                                                                              \
      ->Args({13, 1})                                                                             \
      ->Args({16, 2})                                                                             \
      ->Args({26, 2})                                                                             \
      ->Args({32, 1})                                                                             \
      ->Args({0, 2});                                                                             \
  BENCHMARK(BW_LANES_ISA::voice_units_bench::dcGainStage<W>)                                      \
      ->Name("DcGainStage/W" #W)                                                                  \
      ->ArgName("voices")                                                                         \
      ->Arg(8)->Arg(16)->Arg(27)->Arg(32);                                                        \
  BENCHMARK(BW_LANES_ISA::voice_units_bench::dcStereoStage<W>)                                    \
      ->Name("DcStereoStage/W" #W)                                                                \
      ->ArgName("channels")                                                                       \
      ->Arg(0)->Arg(2)->Arg(5)->Arg(8)->Arg(16);                                                  \
  BENCHMARK(BW_LANES_ISA::voice_units_bench::shaperStereo<W>)                                     \
      ->Name("ShaperStereo/W" #W)                                                                 \
      ->ArgName("mode")                                                                           \
      ->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(10);                                          \
  BENCHMARK(BW_LANES_ISA::voice_units_bench::mixOut<W>)->Name("VoiceMixOut/W" #W);                \
  BENCHMARK(BW_LANES_ISA::voice_units_bench::voiceGroup<W>)->Name("VoiceGroup/W" #W)->ArgName("voices")->Arg(8)->Arg(12)->Arg(16)->Arg(26)
