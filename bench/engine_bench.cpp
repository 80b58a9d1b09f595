// Speed of whole engine blocks with 16 and 64 sounding voices, per voice-frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "synth/engine.h"

namespace {

// Sixteen held-note patches that differ in waveforms, filters and shaper.
std::vector<uint8_t> benchBank() {
  const int programs = 16;
  // The bank opens with one 4-byte offset per program, 64 bytes in all, which the loop fills in as
  // it appends the records.
  std::vector<uint8_t> bank(4 * programs);
  for (int p = 0; p < programs; ++p) {
    // Taken before the record is appended, so it is the record's start. A record is 88 + 2 + 6 =
    // 96 bytes: program 0 starts at 64, program 1 at 160, stored low byte first as A0 00 00 00.
    uint32_t offset = static_cast<uint32_t>(bank.size());
    for (int b = 0; b < 4; ++b) bank[4 * p + b] = static_cast<uint8_t>(offset >> (8 * b));
    uint8_t v[88] = {};
    v[0] = 64;  // pan
    v[1] = 64;  // transpose
    for (int o = 0; o < 3; ++o) {
      uint8_t* osc = v + 2 + 6 * o;
      // Neighbouring oscillators take successive waveforms, wrapping at 8: program 7 gets 7, 0 and
      // 1.
      osc[0] = static_cast<uint8_t>((p + o) & 7);  // waveform
      osc[1] = 0;
      osc[2] = static_cast<uint8_t>(64 + 12 * o);
      osc[3] = static_cast<uint8_t>(60 + 3 * o);
      osc[4] = 40;
      osc[5] = 80;
    }
    v[20] = static_cast<uint8_t>(p & 7);  // filter 1 type
    v[21] = 90;
    v[22] = 40;
    v[23] = static_cast<uint8_t>((p + 3) & 7);
    v[24] = 70;
    v[25] = 20;
    v[26] = static_cast<uint8_t>(p % 3);  // routing
    v[27] = 64;
    v[28] = static_cast<uint8_t>(p & 15);  // shaper mode
    v[29] = 50;
    v[30] = 64;
    v[31] = 64;
    const uint8_t env[6] = {20, 64, 100, 64, 64, 127};  // attack, decay, sustain, hold, release, amplify
    for (int i = 0; i < 6; ++i) v[32 + i] = v[38 + i] = env[i];
    const uint8_t lfo[7] = {0, 1, 0, 60, 0, 64, 100};
    for (int i = 0; i < 7; ++i) v[44 + i] = v[51 + i] = lfo[i];
    // Must follow the loop above, which gives both LFOs the same bytes; this one makes the second
    // differ.
    v[51] = 2;
    v[58] = 1;
    v[59] = 100;  // channel output level
    v[64] = 40;   // reverb send
    v[65] = 30;   // delay send
    v[72] = 40;   // channel delay mix
    v[74] = 20;
    v[75] = 24;
    bank.insert(bank.end(), v, v + 88);
    bank.push_back(64);  // voice limit
    bank.push_back(2);   // two modulation entries
    // Three bytes per entry, the last being the index of the target parameter: 59 is the output
    // level set above. The count pushed before must match.
    const uint8_t mods[6] = {10, 72, 5, 7, 127, 59};  // LFO 1 onto detune, controller 7 onto level
    bank.insert(bank.end(), mods, mods + 6);
  }
  return bank;
}

void engineBlock(benchmark::State& st) {
  const int voices = static_cast<int>(st.range(0));
  // Static, so the bytes outlive every engine that is handed a pointer to them.
  static const std::vector<uint8_t> bank = benchBank();
  static const uint8_t settings[22] = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64,
                                       0,  120, 0,  0,  1,   2,  90, 32, 18, 64, 84};
  auto state = std::make_unique<EngineState>();
  engineInit(*state, bank.data(), 44100);
  engineLoadSettings(*state, settings);
  engineSetMeterMode(*state, 1);
  std::vector<uint8_t> events;
  for (int ch = 0; ch < 16; ++ch) events.insert(events.end(), {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(ch)});
  // Notes go round the 16 channels and stay within 36 to 83: i = 17 plays 36 + 119 % 48 = 59 on
  // channel 1.
  for (int i = 0; i < voices; ++i)
    events.insert(events.end(), {static_cast<uint8_t>(0x90 | (i % 16)), static_cast<uint8_t>(36 + (i * 7) % 48), 100});
  // Ends the list, which is passed without a length.
  events.push_back(0xFD);
  engineProcessEvents(*state, events.data());
  const int block = engineBlockLength(*state);
  std::vector<float> out(2 * block);
  // One block is rendered untimed, so first-block work stays out of the measurement.
  engineRender(*state, out.data(), block, nullptr, 0);
  int32_t counts[17];
  engineGetVoiceCounts(*state, counts);
  for (auto _ : st) {
    engineRender(*state, out.data(), block, nullptr, 0);
    benchmark::DoNotOptimize(out.data());
  }
  engineGetVoiceCounts(*state, counts);
  st.counters["voices"] = counts[16];
  // Inverted rate, so it reads as seconds per voice-frame, counting the voices requested: 64
  // voices over 128 frames make 8192 per iteration.
  st.counters["voice_frame"] = benchmark::Counter(static_cast<double>(voices) * block,
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  st.counters["realtime_x"] = benchmark::Counter(static_cast<double>(block) / 44100.0,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(engineBlock)->Arg(16)->Arg(64);

}  // namespace
