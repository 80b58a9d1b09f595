// Speed of the effect units, the channel chain and the master stage at one lane and at four.
#include "bench/effects_bench.h"

BW_EFFECTS_BENCHMARKS(1);
BW_EFFECTS_BENCHMARKS(4);

namespace {

// The compressor alone (the same code at every width); the argument is the detector: linked
// peak, linked RMS, split peak, split RMS, with a look-ahead of 88 frames.
void compressorBench(benchmark::State& st) {
  using namespace BW_LANES_ISA::effects_bench;
  static Compressor c;
  const int detector = static_cast<int>(st.range(0));
  const float p[9] = {static_cast<float>(1 + detector % 2), static_cast<float>(detector / 2), 1, 2, 60, 90, 20, 60, 64};
  compressorInit(c);
  compressorSetParameters(c, p);
  static float frames[2 * kMaxBlock];
  const int n = 128;
  for (auto _ : st) {
    fillSignal(frames, 2 * n, 5);
    compressorProcess(c, frames, n);
    benchmark::DoNotOptimize(frames[0]);
  }
  perFrame(st, n);
}
BENCHMARK(compressorBench)->Name("Compressor")->DenseRange(0, 3);

}  // namespace
