// Speed of the channel effect chain with every unit active, and of the master output stage.
#include <benchmark/benchmark.h>

#include <cstring>

#include "synth/effects/channel_effects.h"
#include "synth/effects/master_stage.h"
#include "synth/engine_state.h"
#include "synth/rate_constants.h"

namespace {

EngineState& benchState() {
  static EngineState* s = [] {
    auto* e = new EngineState();
    std::memset(e, 0, sizeof *e);
    rateConstantsCompute(e->rate, 44100);
    for (int ch = 0; ch < kChannels; ++ch) {
      ChannelEffects& ce = e->channels[ch];
      ce.modDelay.bufferLeft = e->channelDelayLines[ch][0];
      ce.modDelay.bufferRight = e->channelDelayLines[ch][1];
      ce.modDelay.mask = kChannelDelayLength - 1;
      channelEffectsInit(ce);
    }
    masterReverbClear(e->masterReverb);
    e->masterDelay.bufferLeft = e->masterDelayLines[0];
    e->masterDelay.bufferRight = e->masterDelayLines[1];
    e->masterDelay.mask = kMasterDelayLength - 1;
    modDelayReset(e->masterDelay);
    compressorInit(e->masterCompressor);
    return e;
  }();
  return *s;
}

void fillSignal(float* x, int n, int seed) {
  uint32_t r = 0x9e3779b9u * static_cast<uint32_t>(seed + 1);
  for (int i = 0; i < 2 * n; ++i) {
    r = r * 1664525u + 1013904223u;
    x[i] = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
  }
}

// Every unit on: returns and sends, RMS compressor with look-ahead, shelf, overdrive, chorus.
void BM_ChannelChain(benchmark::State& st) {
  EngineState& e = benchState();
  const float p[kChannelParams] = {100, 64, 64, 64, 64, 40, 40, static_cast<float>(st.range(0)),
                                   64,  1,  40, 100, 64, 90, 80, 20,
                                   24,  70, 60, 32,  2,  1,  1,  4,
                                   60,  90, 20, 60,  64};
  channelEffectsUpdate(e.channels[0], p, e.rate);
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    fillSignal(e.channelBuffer, n, 0);
    channelEffectsRender(e, e.channels[0], n);
    benchmark::DoNotOptimize(e.masterBus[0]);
  }
  st.SetItemsProcessed(st.iterations() * n);
  st.counters["ns/frame"] = benchmark::Counter(
      static_cast<double>(st.iterations() * n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChannelChain)->Arg(0)->Arg(1);

// The song's master settings with the compressor switched on.
void BM_MasterStage(benchmark::State& st) {
  EngineState& e = benchState();
  const float s[kMasterSettings] = {42, 112, 32, 63, 100, 80, 62, 66, 40, 30, 96,
                                    0,  120, 1,  1,  1,  2,  90, 32, 18, 64, 84};
  masterReverbSetParameters(e.masterReverb, s, e.rate);
  modDelaySetParameters(e.masterDelay, s + 4, e.rate);
  compressorSetParameters(e.masterCompressor, s + 13);
  toneFilterSetup(e.toneFilter, s[11], s[12]);
  const int n = e.rate.blockLength;
  for (auto _ : st) {
    fillSignal(e.masterBus, n, 1);
    for (int i = 0; i < n; ++i) {
      e.reverbBus[i] = e.masterBus[2 * i] * 0.3f;
      e.delayBus[i] = e.masterBus[2 * i + 1] * 0.3f;
    }
    masterStageRender(e, n);
    benchmark::DoNotOptimize(e.masterBus[0]);
  }
  st.SetItemsProcessed(st.iterations() * n);
  st.counters["ns/frame"] = benchmark::Counter(
      static_cast<double>(st.iterations() * n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MasterStage);

}  // namespace
