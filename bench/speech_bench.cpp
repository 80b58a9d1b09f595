// Speed of the speech voice: one block of the lyric stepper and formant synthesis.
#include <benchmark/benchmark.h>

#include "synth/speech/speech_voice.h"

namespace {

void BM_SpeechBlock(benchmark::State& state) {
  static SpeechVoice v{};
  v.lyrics[0] = "!DHAX_ !kwIH_k br4AH s";
  speechRateSetup(v, 44100);
  speechInit(v);
  float frames[2 * 128];
  for (int i = 0; i < 128; ++i) {
    frames[2 * i] = float(i % 64) * 0.03f - 0.95f;
    frames[2 * i + 1] = 0.0f;
  }
  long blocks = 0;
  for (auto _ : state) {
    if (v.waitForNoteStart) speechNoteStartHook(v);
    if (v.waitForNoteEnd) speechNoteEndHook(v);
    speechStep(v);
    speechRender(v, frames, 128);
    for (int i = 0; i < 128; ++i) frames[2 * i] = float(i % 64) * 0.03f - 0.95f;
    benchmark::DoNotOptimize(frames);
    ++blocks;
  }
  // Real-time factor: 128 frames at 44100 Hz per block.
  state.counters["xRealtime"] = benchmark::Counter(double(blocks) * 128.0 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeechBlock);

}  // namespace
