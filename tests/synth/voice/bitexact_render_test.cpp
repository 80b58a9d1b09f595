// Pins the rendered sound bit for bit: hashes of voice and engine output over a broad set of
// waveforms, filters, routings, shaper modes and modulation. A changed hash means changed sound.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "synth/voice/voice.h"
#include "synth/engine_test_support.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"

namespace {

// FNV-1a, 64 bits, over the bit patterns of the floats.
struct Hash {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(uint32_t w) {
    for (int b = 0; b < 4; ++b) {
      h ^= (w >> (8 * b)) & 0xFFu;
      h *= 0x100000001b3ull;
    }
  }
  void add(const float* x, int count) {
    for (int i = 0; i < count; ++i) {
      uint32_t w;
      std::memcpy(&w, &x[i], 4);
      add(w);
    }
  }
};

EngineState gBitEngine;
const float* const bitAux[2] = {gBitEngine.auxBus1, gBitEngine.auxBus2};

struct VoiceCase {
  int wave[3];
  int ring[3];
  int filter[2];
  int route;
  int shaper;
  float shaperValue1, shaperValue2;
  int note;
};

// Renders a voice through blocks of several lengths while its parameters move from block
// to block, as modulation moves them, and hashes the channel output.
void renderVoiceCase(const VoiceCase& c, Hash& hash) {
  float p[kVoiceParams];
  for (float& x : p) x = 64.0f;
  for (int o = 0; o < 3; ++o) {
    float* op = p + 2 + 6 * o;
    op[0] = static_cast<float>(c.wave[o]);
    op[1] = static_cast<float>(c.ring[o]);
    op[2] = 64.0f + 7.0f * o;
    op[3] = 50.0f + 9.0f * o;
    op[4] = 30.0f + 25.0f * o;
    op[5] = 70.0f + 10.0f * o;
  }
  p[0] = 40.0f;
  p[20] = static_cast<float>(c.filter[0]);
  p[21] = 80.0f;
  p[22] = 70.0f;
  p[23] = static_cast<float>(c.filter[1]);
  p[24] = 60.0f;
  p[25] = 110.0f;
  p[26] = static_cast<float>(c.route);
  p[27] = 40.0f;
  p[28] = static_cast<float>(c.shaper);
  p[29] = 50.0f;
  p[30] = c.shaperValue1;
  p[31] = c.shaperValue2;
  Voice v{};
  v.note = c.note;
  voiceReset(v, 0, 0);
  v.gain = 0.25f;
  const int lengths[] = {128, 37, 1, 280, 3, 128, 64, 127};
  int block = 0;
  for (int n : lengths) {
    // Cutoffs, resonance, colour, detune and balance sweep; the gain ramps up and down.
    const float t = static_cast<float>(block);
    p[21] = 20.0f + 15.0f * t;
    p[24] = 125.0f - 14.0f * t;
    p[22] = 10.0f + 16.0f * t;
    p[25] = 127.0f - 3.0f * t;
    p[6] = 16.0f * t;
    p[9] = 60.0f + 2.0f * t;
    p[27] = 8.0f * t;
    p[29] = 30.0f + 9.0f * t;
    voiceSetup(v, p, testRate);
    v.gainStep = (block & 1 ? -0.5f : 0.75f) / static_cast<float>(n);
    std::memset(gBitEngine.channelBuffer, 0, sizeof gBitEngine.channelBuffer);
    voiceRender(v, gBitEngine.voiceWork[0], gBitEngine.channelBuffer, n, testRate, bitAux);
    hash.add(gBitEngine.channelBuffer, 2 * n);
    ++block;
  }
  hash.add(&v.gain, 1);
}

class BitExactVoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rateConstantsCompute(testRate, 44100);
    std::memset(&gBitEngine, 0, sizeof gBitEngine);
    for (int i = 0; i < 2 * kMaxBlock; ++i) {
      gBitEngine.auxBus1[i] = static_cast<float>(i % 37) * 0.03f - 0.5f;
      gBitEngine.auxBus2[i] = static_cast<float>(i % 23) * -0.02f + 0.2f;
    }
  }
};

TEST_F(BitExactVoiceTest, OscillatorsEveryWaveformAndRing) {
  Hash hash;
  for (int first : {1, 2, 3, 4, 5}) {
    for (int w = 0; w < 8; ++w) {
      for (int ring = 0; ring < 2; ++ring) {
        for (int note : {9, 57, 127}) {
          VoiceCase c{{first, w, (w + 3) & 7}, {0, ring, 1 - ring}, {0, 0}, 0, 0, 64, 64, note};
          renderVoiceCase(c, hash);
        }
      }
    }
  }
  // Very low pitches give increments below 2^9 with no swept width at 23-bit precision.
  for (int w : {1, 2, 3, 5}) {
    VoiceCase c{{w, w, 0}, {0, 0, 0}, {0, 0}, 0, 0, 64, 64, 0};
    renderVoiceCase(c, hash);
  }
  EXPECT_EQ(hash.h, 0xaa26a575a03f0860ull) << std::hex << hash.h;
}

TEST_F(BitExactVoiceTest, FiltersEveryTypePairAndRouting) {
  Hash hash;
  for (int f1 = 0; f1 < 8; ++f1) {
    for (int f2 = 0; f2 < 8; ++f2) {
      for (int route = 0; route < 4; ++route) {
        VoiceCase c{{1, 4, 2}, {0, 0, 0}, {f1, f2}, route, (f1 + f2 + route) % 5, 90, 30, 45};
        renderVoiceCase(c, hash);
      }
    }
  }
  // Types past 7 render with their low three bits.
  for (int f : {8, 13, 14, 15}) {
    VoiceCase c{{2, 3, 0}, {0, 0, 0}, {f, 6}, 1, 0, 64, 64, 60};
    renderVoiceCase(c, hash);
  }
  EXPECT_EQ(hash.h, 0xac1aa4e7db59c400ull) << std::hex << hash.h;
}

TEST_F(BitExactVoiceTest, ShaperEveryMode) {
  Hash hash;
  for (int mode = 0; mode < 20; ++mode) {
    for (float v1 : {0.0f, 64.0f, 127.0f}) {
      for (float v2 : {0.0f, 1.0f, 100.0f}) {
        VoiceCase c{{5, 1, 4}, {0, 0, 0}, {1, 6}, mode % 3, mode, v1, v2, 50};
        renderVoiceCase(c, hash);
      }
    }
  }
  EXPECT_EQ(hash.h, 0xc00fd9d49c381a46ull) << std::hex << hash.h;
}

// A patch whose waveforms, filters, routing and shaper follow its index.
// Aux: 2 sends and returns, 1 returns only, 0 nothing on the aux buses.
TestPatch enginePatch(int p, int aux) {
  TestPatch t;
  uint8_t* v = t.params;
  v[0] = static_cast<uint8_t>(20 + 7 * p);
  v[1] = 64;
  for (int o = 0; o < 3; ++o) {
    uint8_t* osc = v + 2 + 6 * o;
    osc[0] = static_cast<uint8_t>((p + 2 * o + 1) & 7);
    osc[1] = static_cast<uint8_t>((p >> 2) & o & 1);
    osc[2] = static_cast<uint8_t>(64 + 12 * o - (p & 3));
    osc[3] = static_cast<uint8_t>(60 + 3 * o + p);
    osc[4] = static_cast<uint8_t>(20 + 11 * p);
    osc[5] = static_cast<uint8_t>(24 + 5 * o);
  }
  v[20] = static_cast<uint8_t>(p & 7);
  v[21] = static_cast<uint8_t>(70 + 3 * p);
  v[22] = static_cast<uint8_t>(30 + 6 * p);
  v[23] = static_cast<uint8_t>((p + 5) & 7);
  v[24] = static_cast<uint8_t>(60 + 4 * p);
  v[25] = static_cast<uint8_t>(100 - 5 * p);
  v[26] = static_cast<uint8_t>(p % 3);
  v[27] = static_cast<uint8_t>(30 + 6 * p);
  v[28] = static_cast<uint8_t>((3 * p) & 15);
  v[29] = 50;
  v[30] = static_cast<uint8_t>(40 + 5 * p);
  v[31] = static_cast<uint8_t>(20 + 7 * p);
  const uint8_t env[6] = {10, 70, 90, 40, 50, 120};
  for (int i = 0; i < 6; ++i) v[32 + i] = v[38 + i] = env[i];
  v[34] = static_cast<uint8_t>(40 + 6 * p);
  v[36] = static_cast<uint8_t>(8 + 2 * p);  // amplitude release short enough to free voices
  const uint8_t lfo[7] = {0, 1, 0, 70, 0, 64, 100};
  for (int i = 0; i < 7; ++i) v[44 + i] = v[51 + i] = lfo[i];
  v[44] = static_cast<uint8_t>(p % 5);
  v[51] = 2;
  v[58] = static_cast<uint8_t>(p % 3);
  v[59] = 100;                                   // output level
  v[60] = static_cast<uint8_t>(p & 1 && aux > 0 ? 50 : 0);  // aux 1 return
  v[61] = static_cast<uint8_t>(p & 2 && aux > 0 ? 40 : 0);  // aux 2 return
  v[62] = static_cast<uint8_t>(p & 1 || aux < 2 ? 0 : 60);   // aux 1 send
  v[63] = static_cast<uint8_t>(p & 2 || aux < 2 ? 0 : 50);   // aux 2 send
  v[64] = 40;
  v[65] = 30;
  v[66] = static_cast<uint8_t>(p & 1);
  v[67] = static_cast<uint8_t>(50 + 3 * p);
  v[68] = static_cast<uint8_t>((p + 5) % 13);  // channel shaper mode
  v[69] = 40;
  v[70] = 70;
  v[71] = 30;
  v[72] = 40;
  v[74] = 20;
  v[75] = 24;
  for (int i = 79; i < 88; ++i) v[i] = static_cast<uint8_t>(30 + 5 * (i - 79) + p);
  t.mod(10, 72, 5).mod(7, 127, 59).mod(9, 100, 21).mod(11, 30, 24).mod(12, 80, 6);
  return t;
}

// Plays notes on every channel, several per channel, changes controllers and releases,
// and hashes every frame the engine hands out. Without aux sends the aux buses stay silent
// while the voices that read them still play.
uint64_t renderSong(int32_t rate, int aux = 2, int32_t meterMode = 0) {
  std::vector<TestPatch> patches;
  for (int p = 0; p < 16; ++p) patches.push_back(enginePatch(p, aux));
  // The sample-and-hold LFOs would otherwise seed from the time-stamp counter.
  TestEngine e(patches, rate, 0x2545F491u);
  const uint8_t settings[22] = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64,
                                0,  120, 0,  0,  1,   2,  90, 32, 18, 64, 84};
  engineLoadSettings(*e, settings);
  engineSetMeterMode(*e, meterMode);
  std::vector<uint8_t> ev;
  for (int ch = 0; ch < 16; ++ch) ev.insert(ev.end(), {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(ch)});
  e.events(ev);
  Hash hash;
  std::vector<float> out(2 * 700), right(700);
  for (int step = 0; step < 60; ++step) {
    ev.clear();
    const int ch = (step * 5) % 16;
    ev.insert(ev.end(), {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(30 + (step * 7) % 60),
                         static_cast<uint8_t>(40 + step)});
    if (step % 3 == 0)
      ev.insert(ev.end(), {static_cast<uint8_t>(0x90 | (15 - ch)), static_cast<uint8_t>(50 + step % 20), 90});
    // Most notes end three steps later; every fourth is held to the end.
    if (step >= 3 && step % 4 != 0)
      ev.insert(ev.end(), {static_cast<uint8_t>(0x80 | (((step - 3) * 5) % 16)),
                           static_cast<uint8_t>(30 + ((step - 3) * 7) % 60), 0});
    if (step % 5 == 2) ev.insert(ev.end(), {static_cast<uint8_t>(0xB0 | ch), 7, static_cast<uint8_t>(60 + step)});
    e.events(ev);
    const int frames = 97 + 61 * (step % 7);
    if (step % 2 == 0) {
      engineRender(*e, out.data(), frames, nullptr, 0);
      hash.add(out.data(), 2 * frames);
    } else {
      std::fill(out.begin(), out.end(), 0.5f);
      std::fill(right.begin(), right.end(), -0.25f);
      engineRender(*e, out.data(), frames, right.data(), 1);
      hash.add(out.data(), frames);
      hash.add(right.data(), frames);
    }
    for (int c = 0; c < 16; ++c) hash.add(e->channelLevels[c], 2);
    hash.add(e->masterLevel, 2);
  }
  return hash.h;
}

TEST(BitExactEngineTest, SongThroughTheWholeEngine) {
  const uint64_t h44 = renderSong(44100);
  EXPECT_EQ(h44, 0x728b17c30b1e3e5full) << std::hex << h44;
  const uint64_t h32 = renderSong(32000);
  EXPECT_EQ(h32, 0xd1071d8b1723fe32ull) << std::hex << h32;
  const uint64_t h96 = renderSong(96000);
  EXPECT_EQ(h96, 0xfa9ceb4cf9cbb2eaull) << std::hex << h96;
  const uint64_t quiet = renderSong(44100, 1);
  EXPECT_EQ(quiet, 0x6214fce834e56327ull) << std::hex << quiet;
  const uint64_t noAux = renderSong(44100, 0);
  EXPECT_EQ(noAux, 0x6214fce834e56327ull) << std::hex << noAux;
  const uint64_t meanSquare = renderSong(44100, 0, 1);
  EXPECT_EQ(meanSquare, 0xbad58b16d0116ca1ull) << std::hex << meanSquare;
}

}  // namespace
