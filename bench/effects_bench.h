// Speed of the effect units, the channel chain and the master stage at a lane width W.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "synth/effects/channel_effects_render.h"
#include "synth/effects/master_stage_render.h"
#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/lanes.h"
#include "synth/platform.h"
#include "synth/rate_constants.h"

// In the instruction set's namespace: the AVX2 unit has its own copy.
namespace BW_LANES_ISA {
namespace effects_bench {

inline EngineState& state() {
  static EngineState* s = [] {
    auto* e = new EngineState();
    std::memset(e, 0, sizeof *e);
    rateConstantsCompute(e->rate, 44100);
    engineEffectsInit(*e);
    return e;
  }();
  return *s;
}

// Noise in [-0.5, 0.5), made once: the timed loops copy their input from it.
inline const float* noise(int seed) {
  static float* table = [] {
    auto* t = new float[kChannels * 2 * kMaxBlock];
    uint32_t r = 0x9e3779b9u;
    for (int i = 0; i < kChannels * 2 * kMaxBlock; ++i) {
      r = r * 1664525u + 1013904223u;
      t[i] = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
    }
    return t;
  }();
  return table + (seed % kChannels) * 2 * kMaxBlock;
}

inline void fillSignal(float* x, int n, int seed) { std::memcpy(x, noise(seed), sizeof(float) * static_cast<size_t>(n)); }

// False (and the benchmark skipped) when this unit's instruction set is missing.
inline bool runs(benchmark::State& st) {
  if (kNativeWidth == 8 && !processorHasAvx2()) {
    st.SkipWithError("no AVX2 on this processor");
    return false;
  }
  return true;
}

// Frames per item, shown as the time of one frame.
inline void perFrame(benchmark::State& st, int n) {
  st.SetItemsProcessed(st.iterations() * n);
  st.counters["ns/frame"] = benchmark::Counter(static_cast<double>(st.iterations() * n),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every unit on: RMS compressor with look-ahead, shelf, overdrive, chorus and every send; the
// argument is the chain order. Aux returns of 0.5 when the chain renders alone.
inline void channelParams(float* p, float delayFirst, bool aux) {
  const float q[kChannelParams] = {100, aux ? 64.0f : 0.0f, aux ? 64.0f : 0.0f, aux ? 64.0f : 0.0f,
                                   aux ? 64.0f : 0.0f, 40, 40, delayFirst,
                                   64,  1,  40, 100, 64, 90, 80, 20,
                                   24,  70, 60, 32,  2,  1,  1,  4,
                                   60,  90, 20, 60,  64};
  std::memcpy(p, q, sizeof q);
}

template <int W>
void channelChain(benchmark::State& st) {
  if (!runs(st)) return;
  EngineState& e = state();
  float p[kChannelParams];
  channelParams(p, static_cast<float>(st.range(0)), true);
  channelEffectsUpdate(e.channels[0], p, e.rate);
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    fillSignal(e.channelBuffer, 2 * n, 0);
    channelEffectsRender<W>(engineBuses(e), e.channels[0], e.channelBuffer, n);
    benchmark::DoNotOptimize(e.masterBus[0]);
  }
  perFrame(st, n);
}

// Eight channels without aux traffic side by side; time per channel frame.
template <int W>
void channelChainMany(benchmark::State& st) {
  if (!runs(st)) return;
  EngineState& e = state();
  constexpr int kCount = 8;
  static float frames[kCount][2 * kMaxBlock];
  ChannelEffects* ce[kCount];
  float* f[kCount];
  for (int k = 0; k < kCount; ++k) {
    float p[kChannelParams];
    channelParams(p, static_cast<float>(k & 1), false);
    p[8] = 20.0f + 10.0f * static_cast<float>(k);  // shelves of their own
    p[15] = p[16] = 10.0f + static_cast<float>(k);  // delays of their own
    channelEffectsUpdate(e.channels[k], p, e.rate);
    ce[k] = &e.channels[k];
    f[k] = frames[k];
  }
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    for (int k = 0; k < kCount; ++k) fillSignal(frames[k], 2 * n, k);
    channelEffectsRenderMany<W>(engineBuses(e), ce, f, kCount, n);
    benchmark::DoNotOptimize(e.masterBus[0]);
  }
  perFrame(st, kCount * n);
}

// The song's master settings with the compressor switched on.
inline void loadMasterSettings(EngineState& e) {
  const float s[kMasterSettings] = {42, 112, 32, 63, 100, 80, 62, 66, 40, 30, 96,
                                    0,  120, 1,  1,  1,  2,  90, 32, 18, 64, 84};
  masterReverbSetParameters(e.master.reverb, s, e.rate);
  modDelaySetParameters(e.master.delay, s + 4, e.rate);
  compressorSetParameters(e.master.compressor, s + 13);
  toneFilterSetup(e.master.toneFilter, s[11], s[12]);
}

inline void fillBuses(EngineState& e, int n) {
  fillSignal(e.masterBus, 2 * n, 1);
  fillSignal(e.reverbBus, n, 3);
  fillSignal(e.delayBus, n, 4);
}

// A master-side unit over the filled buses, block after block.
template <class Body>
void masterBench(benchmark::State& st, Body body) {
  if (!runs(st)) return;
  EngineState& e = state();
  loadMasterSettings(e);
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    fillBuses(e, n);
    body(e, n);
    benchmark::DoNotOptimize(e.masterBus[0]);
  }
  perFrame(st, n);
}

template <int W>
void masterStage(benchmark::State& st) {
  masterBench(st, [](EngineState& e, int n) { masterStageRender<W>(e.master, engineBuses(e), n); });
}

template <int W>
void masterReverb(benchmark::State& st) {
  masterBench(st, [](EngineState& e, int n) { masterReverbProcess<W>(e.master.reverb, e.reverbBus, e.masterBus, n); });
}

template <int W>
void masterDelaySend(benchmark::State& st) {
  masterBench(st, [](EngineState& e, int n) {
    modDelayProcessMonoSend<W>(e.master.delay, e.delayBus, e.masterBus, n);
  });
}

// A swept channel delay; the argument is both base delays in samples (below 9 and 5 the
// frames of a group no longer fit).
template <int W>
void channelDelay(benchmark::State& st) {
  if (!runs(st)) return;
  EngineState& e = state();
  ModDelay& d = e.channels[0].modDelay;
  const float q[7] = {100, 80, 14, 16, 90, 100, 20};
  modDelaySetParameters(d, q, e.rate);
  d.delayLeft = d.delayRight = static_cast<int32_t>(st.range(0));
  d.depth = 3;
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    fillSignal(e.channelBuffer, 2 * n, 2);
    modDelayProcessStereoInPlace<W>(d, e.channelBuffer, n);
    benchmark::DoNotOptimize(e.channelBuffer[0]);
  }
  perFrame(st, n);
}

// The argument is the number of shelves side by side; time per shelf frame.
template <int W>
void bassShelves(benchmark::State& st) {
  if (!runs(st)) return;
  EngineState& e = state();
  const int count = static_cast<int>(st.range(0));
  static float frames[kChannels][2 * kMaxBlock];
  BassShelf* s[kChannels];
  float* f[kChannels];
  for (int k = 0; k < count; ++k) {
    bassShelfSetup(e.channels[k].bassShelf, 30.0f + 5.0f * static_cast<float>(k), e.rate);
    s[k] = &e.channels[k].bassShelf;
    f[k] = frames[k];
  }
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    for (int k = 0; k < count; ++k) fillSignal(frames[k], 2 * n, k);
    bassShelfRenderMany<W>(s, f, count, n);
    benchmark::DoNotOptimize(frames[0][0]);
  }
  perFrame(st, count * n);
}

// The router of eight channels with both mono sends and both aux sends, the argument's number
// of channels at a time; time per channel frame.
template <int W>
void buses(benchmark::State& st) {
  if (!runs(st)) return;
  EngineState& e = state();
  constexpr int kCount = 8;
  const int count = static_cast<int>(st.range(0));
  static float frames[kCount][2 * kMaxBlock];
  const ChannelEffects* ce[kCount];
  const float* f[kCount];
  for (int k = 0; k < kCount; ++k) {
    float p[kChannelParams];
    channelParams(p, 0.0f, true);
    channelEffectsUpdate(e.channels[k], p, e.rate);
    fillSignal(frames[k], 2 * kMaxBlock, k);
    ce[k] = &e.channels[k];
    f[k] = frames[k];
  }
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    for (int k = 0; k < kCount; k += count) addToBuses<W>(engineBuses(e), ce + k, f + k, count, n);
    benchmark::DoNotOptimize(e.masterBus[0]);
  }
  perFrame(st, kCount * n);
}

}  // namespace effects_bench
}  // namespace BW_LANES_ISA

// The benchmarks of the effects at width W, named by unit and width.
#define BW_EFFECTS_BENCHMARKS(W)                                                                       \
  BENCHMARK(BW_LANES_ISA::effects_bench::channelChain<W>)->Name("ChannelChain/W" #W)->Arg(0)->Arg(1); \
  BENCHMARK(BW_LANES_ISA::effects_bench::channelChainMany<W>)->Name("ChannelChainMany8/W" #W);        \
  BENCHMARK(BW_LANES_ISA::effects_bench::masterStage<W>)->Name("MasterStage/W" #W);                   \
  BENCHMARK(BW_LANES_ISA::effects_bench::masterReverb<W>)->Name("MasterReverb/W" #W);                 \
  BENCHMARK(BW_LANES_ISA::effects_bench::masterDelaySend<W>)->Name("MasterDelaySend/W" #W);           \
  BENCHMARK(BW_LANES_ISA::effects_bench::channelDelay<W>)->Name("ChannelDelay/W" #W)->Arg(112)->Arg(6); \
  BENCHMARK(BW_LANES_ISA::effects_bench::bassShelves<W>)->Name("BassShelves/W" #W)->Arg(1)->Arg(8);   \
  BENCHMARK(BW_LANES_ISA::effects_bench::buses<W>)->Name("Buses/W" #W)->Arg(1)->Arg(8)
