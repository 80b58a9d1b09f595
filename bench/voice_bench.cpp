// Speed of one voice block per oscillator waveform, per filter type and with every unit busy;
// the oscillators, the fast math and the filter, shaper, DC blocker and voice stages at lane
// widths 1 and 4.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/voice_bench.h"
#include "bench/voice_units_bench.h"
#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "synth/voice/filter.h"
#include "synth/voice/voice.h"
#include "tests/support/native_width.h"

namespace {

EngineState& voiceBenchState() {
  static EngineState* s = [] {
    auto* e = new EngineState();
    std::memset(e, 0, sizeof *e);
    rateConstantsCompute(e->rate, 44100);
    for (int i = 0; i < 2 * kMaxBlock; ++i) {
      e->auxBus1[i] = (i % 37) * 0.01f - 0.18f;
      e->auxBus2[i] = (i % 23) * 0.01f - 0.11f;
    }
    return e;
  }();
  return *s;
}

struct VoiceConfig {
  float waveform1, waveform2, waveform3;
  float filter1, filter2, route, shaperMode;
};

Voice makeVoice(const VoiceConfig& cfg, float p[kVoiceParams]) {
  for (int i = 0; i < kVoiceParams; ++i) p[i] = 64.0f;
  const float waveforms[3] = {cfg.waveform1, cfg.waveform2, cfg.waveform3};
  for (int o = 0; o < 3; ++o) {
    p[2 + 6 * o] = waveforms[o];
    p[3 + 6 * o] = 0.0f;
    p[4 + 6 * o] = 64.0f + 12.0f * o;
    p[6 + 6 * o] = 40.0f;
    p[7 + 6 * o] = 90.0f;
  }
  p[20] = cfg.filter1;
  p[21] = 90.0f;
  p[22] = 60.0f;
  p[23] = cfg.filter2;
  p[24] = 70.0f;
  p[25] = 30.0f;
  p[26] = cfg.route;
  p[28] = cfg.shaperMode;
  p[29] = 48.0f;
  p[30] = 100.0f;
  Voice v{};
  v.note = 57;
  voiceReset(v, 0, 0);
  v.gain = 0.5f;
  return v;
}

void runVoice(benchmark::State& st, const VoiceConfig& cfg) {
  EngineState& e = voiceBenchState();
  float p[kVoiceParams];
  Voice v = makeVoice(cfg, p);
  voiceSetup(v, p, e.rate);
  const int n = e.rate.blockLength;
  const float* const aux[2] = {e.auxBus1, e.auxBus2};
  for (auto _ : st) {
    voiceRender(v, e.voiceWork[0], e.channelBuffer, n, e.rate, aux);
    benchmark::DoNotOptimize(e.channelBuffer[0]);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
  // Seconds per voice-frame, shown with its SI prefix (n).
  st.counters["time/frame"] = benchmark::Counter(static_cast<double>(st.iterations()) * n,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One oscillator of the given waveform, filters bypassed, shaper off.
void BM_VoiceWaveform(benchmark::State& st) {
  runVoice(st, {static_cast<float>(st.range(0)), 0, 0, 0, 0, 0, 0});
}
BENCHMARK(BM_VoiceWaveform)->DenseRange(0, 7)->ArgName("waveform");

// A TriSaw through filter 1 of the given type.
void BM_VoiceFilter(benchmark::State& st) {
  runVoice(st, {1, 0, 0, static_cast<float>(st.range(0)), 0, 0, 0});
}
BENCHMARK(BM_VoiceFilter)->DenseRange(0, 7)->ArgName("type");

// Every stage busy: three oscillators, serial low-pass and four-pole, overdrive.
void BM_VoiceFull(benchmark::State& st) { runVoice(st, {1, 2, 5, 1, 6, 1, 1}); }
BENCHMARK(BM_VoiceFull);

BW_VOICE_BENCHMARKS(1);
BW_VOICE_BENCHMARKS(4);

// The one-value sine, as the LFOs call it once per block.
void BM_FastSinOne(benchmark::State& st) {
  float x[BW_LANES_ISA::voice_bench::kFrames];
  BW_LANES_ISA::voice_bench::manyArguments(0, x);
  float sum = 0.0f;
  for (auto _ : st) {
    for (int i = 0; i < BW_LANES_ISA::voice_bench::kFrames; i += 8) sum += fastSin(x[i] * 0.25f);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * (BW_LANES_ISA::voice_bench::kFrames / 8));
}
BENCHMARK(BM_FastSinOne);

}  // namespace

// The filter, shaper, DC blocker and voice stages at one lane and at four.
BW_VOICE_UNIT_BENCHMARKS(1);
BW_VOICE_UNIT_BENCHMARKS(4);
