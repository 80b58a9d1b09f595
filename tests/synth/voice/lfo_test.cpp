// LFO: rates and phases, the five waveforms, polarity, one-shot, key sync and sample-and-hold.
#include "synth/voice/lfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// waveform, key sync, one-shot, rate, start phase, polarity, amplify
Lfo makeLfo(float waveform, float rate, float amplify, float polarity = 0.0f, float oneShot = 0.0f,
            float keySync = 0.0f, float start = 0.0f) {
  Lfo lfo{};
  lfoInit(lfo, 0x1234567u);
  const float p[7] = {waveform, keySync, oneShot, rate, start, polarity, amplify};
  lfoSetup(lfo, p);
  return lfo;
}

std::vector<float> outputs(Lfo& lfo, int steps) {
  std::vector<float> out;
  for (int i = 0; i < steps; ++i) {
    lfoStep(lfo);
    out.push_back(lfo.output);
  }
  return out;
}

TEST(LfoTest, RateAndStartPhase) {
  struct Case { float p; uint32_t rate, start; };
  const Case cases[] = {{0.0f, 1u << 20, 0u}, {64.0f, 1u << 25, 0x80000000u}, {128.0f, 1u << 30, 0u}};
  for (const Case& c : cases) {
    Lfo lfo = makeLfo(0, c.p, 100, 0, 0, 0, c.p);
    EXPECT_EQ(lfo.rate, c.rate) << c.p;
    EXPECT_EQ(lfo.startPhase, c.start) << c.p;
  }
}

TEST(LfoTest, OneShotSawHoldsTheEndOfItsCycle) {
  Lfo lfo = makeLfo(0, 128, 100, 0, 1);
  std::vector<float> out = outputs(lfo, 7);
  const float want[7] = {0, 25, 50, 75, 99.99998f, 99.99998f, 99.99998f};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[i], want[i], 1e-5f) << i;
  EXPECT_EQ(lfo.phase, 0xFFFFFFFFu);
  // Without one-shot it wraps.
  Lfo loop = makeLfo(0, 128, 100);
  EXPECT_EQ(outputs(loop, 5)[4], 0.0f);
  // A key-synced note start reloads the phase and frees it again.
  lfo.keySync = 1;
  lfoNoteStart(lfo);
  EXPECT_EQ(outputs(lfo, 2)[1], 25.0f);
}

TEST(LfoTest, WaveformsAndPolarity) {
  const float hi = 0.99999988079071044921875f;  // 1 - 2^-23
  struct Case { float waveform, polarity, amplify; float want[4]; };
  // Four steps at rate 128 visit the phases 0, 1/4, 1/2, 3/4.
  const Case cases[] = {
      {0, 0, 100, {0, 25, 50, 75}},
      {1, 0, 100, {0, 50, 100 * hi, 50}},
      {2, 0, 100, {0, 0, 100 * hi, 100 * hi}},
      {3, 0, 100, {50, 99.99967f, 50, 0.00033f}},
      {9, 0, 100, {0, 50, 100 * hi, 50}},    // waveforms use their low three bits
      {6, 0, 100, {0, 25, 50, 75}},          // 5 to 7 act as Saw
      {1, 1, 100, {0, -50, -100 * hi, -50}},  // negative
      {1, 2, 125, {-62.5f, 0, 62.5f * hi - 2.5e-5f, 0}},  // bipolar
      {1, 3, 100, {0, 50, 100 * hi, 50}},    // unknown polarity acts as positive
  };
  for (const Case& c : cases) {
    Lfo lfo = makeLfo(c.waveform, 128, c.amplify, c.polarity);
    std::vector<float> out = outputs(lfo, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(out[i], c.want[i], 2e-5f) << "waveform " << c.waveform << " polarity " << c.polarity
                                            << " step " << i;
    }
  }
}

TEST(LfoTest, SampleHoldDrawsOncePerCycle) {
  Lfo lfo = makeLfo(4, 128, 128);
  uint32_t seed = 0x1234567u;
  auto frac = [](uint32_t s) { return static_cast<float>(s >> 9) / 8388608.0f * 128.0f; };
  std::vector<float> out = outputs(lfo, 9);
  // The phase wraps between steps 4 and 5 and between 8 and 9 (counting from 1).
  for (int i = 0; i < 9; ++i) {
    if (i == 4 || i == 8) seed = seed * 196314165u + 907633515u;
    EXPECT_EQ(out[i], frac(seed)) << i;
  }
  // A key-synced note start draws a new value at the next step.
  lfo.keySync = 1;
  lfoNoteStart(lfo);
  EXPECT_EQ(lfo.lastPhase, 0xFFFFFFFFu);
  lfoStep(lfo);
  EXPECT_EQ(lfo.output, frac(seed * 196314165u + 907633515u));
  // Without key sync a note start changes nothing.
  Lfo free = makeLfo(4, 128, 128);
  outputs(free, 2);
  Lfo before = free;
  lfoNoteStart(free);
  EXPECT_EQ(free.phase, before.phase);
  EXPECT_EQ(free.lastPhase, before.lastPhase);
}

TEST(LfoTest, InitTakesTheSeed) {
  Lfo lfo{};
  lfo.phase = 5;
  lfo.lastPhase = 6;
  lfoInit(lfo, 77u);
  EXPECT_EQ(lfo.seed, 77u);
  EXPECT_EQ(lfo.phase, 0u);
  EXPECT_EQ(lfo.lastPhase, 0u);
}

}  // namespace
