// Cost of a decaying tail against a loud passage: once 64 released voices and the effect tails
// have decayed for half a minute, a block must cost no more than while all of them play loudly
// (no arithmetic on subnormal numbers). BM_TailToLoudRatio reports the ratio as tail/loud.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "synth/engine.h"
#include "toolkit/patch_text.h"

namespace {

constexpr int kBlock = 128;
constexpr int kTailSkipBlocks = 30 * 44100 / kBlock;  // half a minute of decay before timing

// 16 channels of four-note chords through resonant filters, shapers, channel delays with
// feedback, compressors, reverb and the master delay; released notes fade over a minute.
struct LoadedEngine {
  std::vector<uint8_t> bank;
  std::vector<uint8_t> settings = settingsDefaults();
  std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
  float out[2 * kBlock];

  LoadedEngine() {
    std::vector<PatchDef> patches(4);
    std::vector<const PatchDef*> records;
    for (int i = 0; i < 4; ++i) {
      PatchDef& p = patches[size_t(i)];
      patchDefaults(p);
      uint8_t* v = p.params;
      v[2] = 2, v[8] = 4, v[14] = 3;     // pulse, noise, sine
      v[7] = v[13] = v[19] = 127;        // all at full level
      v[20] = uint8_t(1 + i), v[22] = 100, v[23] = 6, v[25] = 90, v[26] = 1;  // serial, resonant
      v[28] = uint8_t(5 + i);            // a filter in the shaper too
      v[36] = 127;                       // slowest release
      uint8_t* c = v + kVoiceParams;
      c[5] = c[6] = 127;                 // reverb and delay sends
      c[8] = 100;                        // bass boost
      c[9] = uint8_t(5 + i);             // channel shaper filter
      c[13] = 100, c[14] = 120, c[15] = 50, c[16] = 60;  // channel delay with feedback
      c[20] = uint8_t(i % 3), c[21] = uint8_t(i / 2);    // compressor modes
      p.voiceLimit = 4;
      records.push_back(&p);
    }
    bank = buildPatchBank(records, {0, 1, 2, 3});
    settings[4] = 100, settings[5] = 110;  // master delay mix and feedback
    settings[13] = 2;                      // master compressor, RMS
    engineInit(*state, bank.data(), 44100);
    engineLoadSettings(*state, settings.data());
  }
  void notes(bool on) {
    std::vector<uint8_t> s;
    for (int ch = 0; ch < 16; ++ch) {
      if (on) s.insert(s.end(), {uint8_t(0xC0 + ch), uint8_t(ch % 4)});
      for (int k = 0; k < 4; ++k) s.insert(s.end(), {uint8_t(0x90 + ch), uint8_t(30 + ch * 3 + k * 7), uint8_t(on ? 127 : 0)});
    }
    s.push_back(0xFD);
    engineProcessEvents(*state, s.data());
  }
  void block() { engineRender(*state, out, kBlock, nullptr, 0); }
  void blocks(int n) {
    for (int i = 0; i < n; ++i) block();
  }
};

void BM_LoudPassage(benchmark::State& st) {
  LoadedEngine e;
  e.notes(true);
  e.blocks(100);
  for (auto _ : st) {
    e.block();
    benchmark::DoNotOptimize(e.out[0]);
  }
}
BENCHMARK(BM_LoudPassage)->Iterations(5000);

void BM_DecayingTail(benchmark::State& st) {
  LoadedEngine e;
  e.notes(true);
  e.blocks(100);
  e.notes(false);
  e.blocks(kTailSkipBlocks);
  for (auto _ : st) {
    e.block();
    benchmark::DoNotOptimize(e.out[0]);
  }
}
BENCHMARK(BM_DecayingTail)->Iterations(5000);

// Both phases in one run, interleaved in rounds so that machine load hits them alike.
void BM_TailToLoudRatio(benchmark::State& st) {
  using Clock = std::chrono::steady_clock;
  LoadedEngine loud, tail;
  loud.notes(true);
  tail.notes(true);
  loud.blocks(100);
  tail.blocks(100);
  tail.notes(false);
  tail.blocks(kTailSkipBlocks);
  double loudTime = 0.0, tailTime = 0.0;
  for (auto _ : st) {
    for (int round = 0; round < 20; ++round) {
      auto t0 = Clock::now();
      loud.blocks(50);
      auto t1 = Clock::now();
      tail.blocks(50);
      auto t2 = Clock::now();
      loudTime += std::chrono::duration<double>(t1 - t0).count();
      tailTime += std::chrono::duration<double>(t2 - t1).count();
    }
  }
  const double blocks = 1000.0 * double(st.iterations());
  st.counters["loud_us_per_block"] = 1e6 * loudTime / blocks;
  st.counters["tail_us_per_block"] = 1e6 * tailTime / blocks;
  st.counters["tail/loud"] = tailTime / loudTime;
}
BENCHMARK(BM_TailToLoudRatio)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
