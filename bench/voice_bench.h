// Speed of the oscillators and the many-value fast math at a lane width W, one block at a time.
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>

#include "synth/lanes_isa.h"
#include "synth/rate_constants.h"
#include "synth/voice/fast_math_render.h"
#include "synth/voice/oscillator.h"
#include "synth/voice/oscillator_render.h"

// In the instruction set's namespace: the AVX2 unit has its own copy.
namespace BW_LANES_ISA {
namespace voice_bench {

inline constexpr int kOscillators = 16;
inline constexpr int kFrames = 128;  // one block at 44100 Hz

// Sixteen oscillators of one waveform over three octaves with different colors; the buffers
// start from a slow modulator, which FmSine reads and the others add to or replace.
struct OscillatorGroup {
  Oscillator osc[kOscillators];
  float start[kOscillators][kFrames];
  float work[kOscillators][kFrames];
  Oscillator* list[kOscillators];
  float* buffers[kOscillators];
  float aux[2][2 * kFrames];
  const float* auxBuses[2];
};

inline void makeGroup(OscillatorGroup& s, int waveform) {
  RateConstants rate;
  rateConstantsCompute(rate, 44100);
  for (int k = 0; k < kOscillators; ++k) {
    Oscillator& o = s.osc[k];
    o = Oscillator{};
    oscillatorReset(o, k % 3);
    o.pitch = 36.0f + 2.5f * static_cast<float>(k);
    const float p[6] = {static_cast<float>(waveform), 0.0f, 64.0f, 60.0f + static_cast<float>(k % 7),
                        20.0f + 6.0f * static_cast<float>(k), 90.0f};
    oscillatorSetup(o, p, rate);
    o.phase = 0x9E3779B9u * static_cast<uint32_t>(k + 1);
    for (int i = 0; i < kFrames; ++i)
      s.start[k][i] = 0.4f * static_cast<float>((i * (k + 5)) % 97) / 97.0f - 0.2f;
    s.list[k] = &o;
    s.buffers[k] = s.work[k];
  }
  for (int i = 0; i < 2 * kFrames; ++i) {
    s.aux[0][i] = static_cast<float>(i % 37) * 0.01f - 0.18f;
    s.aux[1][i] = static_cast<float>(i % 23) * 0.01f - 0.11f;
  }
  s.auxBuses[0] = s.aux[0];
  s.auxBuses[1] = s.aux[1];
}

// render(list, buffers, count, n, aux) renders the group into its buffers, which are set back
// to their start before each block.
template <class Render>
void runOscillators(benchmark::State& st, Render render) {
  static OscillatorGroup s;
  makeGroup(s, static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::memcpy(s.work, s.start, sizeof s.work);
    render(s.list, s.buffers, kOscillators, kFrames, s.auxBuses);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kOscillators * kFrames);
}

// Arguments the way the audio path makes them: FmSine phases with a modulator, sine polynomial
// arguments within a quarter cycle either side, overdrive inputs.
inline void manyArguments(int kind, float* x) {
  for (int i = 0; i < kFrames; ++i) {
    const float p = static_cast<float>(i) / kFrames;
    const float m = 0.45f * static_cast<float>((i * 29) % 64) / 64.0f - 0.2f;
    if (kind == 0) x[i] = 6.2831854820251465f * (1.0f + p + 2.0f * m);
    if (kind == 1) x[i] = 3.1415927410125732f * p - 1.5707963705062866f;
    if (kind == 2) x[i] = 8.0f * m + 3.0f * p - 1.0f;
    if (kind == 3) x[i] = 10.0f * p - 10.0f + m;  // a filter cutoff's exponent
  }
}

// many(x, out, n) over one block of arguments of the kind (0 sine, 1 polynomial, 2 arctangent,
// 3 exp2).
template <class Many>
void runMany(benchmark::State& st, int kind, Many many) {
  float x[kFrames], out[kFrames];
  manyArguments(kind, x);
  for (auto _ : st) {
    many(x, out, kFrames);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * kFrames);
}

// Sixteen oscillators of one waveform (st.range(0)) at width W.
template <int W>
void oscillators(benchmark::State& st) {
  runOscillators(st, [](auto... a) { oscillatorRenderMany<W>(a...); });
}
template <int W>
void sinMany(benchmark::State& st) {
  runMany(st, 0, [](auto... a) { fastSinMany<W>(a...); });
}
template <int W>
void sinPolynomialMany(benchmark::State& st) {
  runMany(st, 1, [](auto... a) { fastSinPolyMany<W>(a...); });
}
template <int W>
void atanMany(benchmark::State& st) {
  runMany(st, 2, [](auto... a) { fastAtanMany<W>(a...); });
}
// At one lane exp2 itself, which finds the same arguments in its memory every time: the
// lanes' speed on new arguments is what a set-up's exp2 of a moved parameter costs less.
template <int W>
void exp2ManyValues(benchmark::State& st) {
  runMany(st, 3, [](auto... a) { exp2Many<W>(a...); });
}

}  // namespace voice_bench
}  // namespace BW_LANES_ISA

#define BW_VOICE_BENCHMARKS(W)                                                                             \
  BENCHMARK(BW_LANES_ISA::voice_bench::oscillators<W>)->Name("Oscillators16/W" #W)->DenseRange(1, 7)       \
      ->ArgName("waveform");                                                                               \
  BENCHMARK(BW_LANES_ISA::voice_bench::sinMany<W>)->Name("FastSinMany/W" #W);                              \
  BENCHMARK(BW_LANES_ISA::voice_bench::sinPolynomialMany<W>)->Name("FastSinPolyMany/W" #W);                \
  BENCHMARK(BW_LANES_ISA::voice_bench::atanMany<W>)->Name("FastAtanMany/W" #W);                           \
  BENCHMARK(BW_LANES_ISA::voice_bench::exp2ManyValues<W>)->Name("Exp2Many/W" #W)
