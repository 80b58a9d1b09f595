// Voice: set-up of pan, balance, routing and pitch; rendering, routings, gain ramp and pan.
#include "synth/voice/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"

namespace {

EngineState gTestEngine;
const float* const testAux[2] = {gTestEngine.auxBus1, gTestEngine.auxBus2};

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rateConstantsCompute(testRate, 44100);
    std::memset(&gTestEngine, 0, sizeof gTestEngine);
    for (float& x : p) x = 64.0f;
    const int offs[] = {2, 8, 14};
    for (int o : offs) {
      p[o] = 0.0f;       // waveform Off
      p[o + 1] = 0.0f;   // no ring
      p[o + 5] = 128.0f; // level
    }
    p[20] = p[23] = 0.0f;  // both filters bypass
    p[26] = 0.0f;          // single routing
    p[28] = 0.0f;          // shaper off
    p[58] = 0.0f;
    v = Voice{};
    v.note = 60;
    voiceReset(v, 0, 0);
    v.gain = 1.0f;
  }

  std::vector<float> render(int n = 128) {
    std::memset(gTestEngine.channelBuffer, 0, sizeof gTestEngine.channelBuffer);
    voiceSetup(v, p, testRate);
    voiceRender(v, gTestEngine.voiceWork[0], gTestEngine.channelBuffer, n, testRate, testAux);
    return std::vector<float>(gTestEngine.channelBuffer, gTestEngine.channelBuffer + 2 * n);
  }

  float p[kVoiceParams];
  Voice v;
};

TEST_F(VoiceTest, PanAndBalance) {
  struct Case { float pan, left, right; };
  for (const Case& c : {Case{64, 0.70710678f, 0.70710678f}, Case{0, 1, 0}, Case{128, 0, 1},
                        Case{200, 0, 1}, Case{32, 0.8660254f, 0.5f}}) {
    p[0] = c.pan;
    voiceSetup(v, p, testRate);
    EXPECT_FLOAT_EQ(v.panLeft, c.left) << c.pan;
    EXPECT_FLOAT_EQ(v.panRight, c.right) << c.pan;
  }
  struct Bal { float p, b1, b2; };
  for (const Bal& c : {Bal{64, 1, 1}, Bal{0, 1, 0}, Bal{96, 0.5f, 1}, Bal{127, 0.015625f, 1},
                       Bal{63.7f, 1.0046875f, 1}, Bal{63.4f, 1, 0.990625f}, Bal{255, -1.984375f, 1}}) {
    p[27] = c.p;
    voiceSetup(v, p, testRate);
    EXPECT_FLOAT_EQ(v.balance1, c.b1) << c.p;
    EXPECT_FLOAT_EQ(v.balance2, c.b2) << c.p;
  }
}

TEST_F(VoiceTest, TransposeRouteAndResetMode) {
  p[1] = 76.0f;
  p[26] = 2.4f;
  p[58] = 1.6f;
  p[2] = 1.0f;
  voiceSetup(v, p, testRate);
  EXPECT_EQ(v.transpose, 12.0f);
  for (const Oscillator& osc : v.oscillators) EXPECT_EQ(osc.pitch, 72.0f);
  EXPECT_EQ(v.route, 2);
  EXPECT_EQ(v.resetMode, 2);
  EXPECT_EQ(v.oscillators[0].increment, 12740060u * 2u);  // an octave above pitch 60
  EXPECT_EQ(v.oscillators[0].waveform, 1);
}

TEST_F(VoiceTest, SilentVoiceAddsTheOffset) {
  gTestEngine.channelBuffer[0] = 0.5f;
  voiceSetup(v, p, testRate);
  voiceRender(v, gTestEngine.voiceWork[0], gTestEngine.channelBuffer, 128, testRate, testAux);
  EXPECT_EQ(gTestEngine.channelBuffer[0], 0.5f + 3.814697265625e-06f);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(gTestEngine.channelBuffer[i], 3.814697265625e-06f) << i;
}

TEST_F(VoiceTest, GainRampAndPan) {
  p[14] = 6.0f;  // oscillator 3 reads aux bus 1: (left + right) * level * 0.6
  for (int i = 0; i < 128; ++i) {
    gTestEngine.auxBus1[2 * i] = 0.5f;
    gTestEngine.auxBus1[2 * i + 1] = 0.5f;
  }
  p[0] = 32.0f;
  v.gain = 0.0f;
  v.gainStep = 0.0078125f;
  std::vector<float> out = render();
  double decay = 1.0;  // the voice's DC blocker turns the constant into a decaying step
  for (int i = 0; i < 128; ++i) {
    double s = 0.6 * decay * (i * 0.0078125);
    EXPECT_NEAR(out[2 * i], s * 0.8660254 + 3.814697265625e-06, 1e-5) << i;
    EXPECT_NEAR(out[2 * i + 1], s * 0.5 + 3.814697265625e-06, 1e-5) << i;
    decay *= testRate.dcCoefficient;
  }
  EXPECT_EQ(out[0], 3.814697265625e-06f);  // frame 0 uses the gain left from the block before
  EXPECT_FLOAT_EQ(v.gain, 1.0f);
}

// The same chain built by hand from copies of the units.
std::vector<float> expectedMono(Voice u, int route, int n) {
  std::vector<float> w(n, 0.0f), w2(n);
  for (Oscillator& osc : u.oscillators) oscillatorRender(osc, w.data(), n, testAux);
  if (route == 2) {
    filterRender(u.filters[1], w.data(), w2.data(), n);
    filterRender(u.filters[0], w.data(), w.data(), n);
    for (int i = 0; i < n; ++i) w[i] = w[i] * u.balance1 + w2[i] * u.balance2;
  } else {
    filterRender(u.filters[0], w.data(), w.data(), n);
    if (route != 0) filterRender(u.filters[1], w.data(), w.data(), n);
  }
  shaperRenderMono(u.shaper, w.data(), n);
  dcBlockMono(u.dcBlocker, w.data(), n, testRate.dcCoefficient);
  return w;
}

TEST_F(VoiceTest, FilterRoutings) {
  struct Case { float route, balance; };
  for (const Case& c : {Case{0, 64}, Case{1, 64}, Case{3, 64}, Case{128, 64}, Case{2, 64}, Case{2, 0},
                        Case{2, 100}}) {
    SetUp();
    p[2] = 1.0f;   // TriSaw
    p[8] = 2.0f;   // Pulse
    p[20] = 1.0f;  // filter 1 low-pass
    p[21] = 70.0f;
    p[23] = 3.0f;  // filter 2 high-pass
    p[24] = 90.0f;
    p[28] = 2.0f;  // clip
    p[0] = 0.0f;   // left only
    p[26] = c.route;
    p[27] = c.balance;
    v.filters[1].low = 0.125f;
    voiceSetup(v, p, testRate);
    std::vector<float> want = expectedMono(v, v.route, 128);
    Voice before = v;
    voiceRender(v, gTestEngine.voiceWork[0], gTestEngine.channelBuffer, 128, testRate, testAux);
    for (int i = 0; i < 128; ++i) {
      ASSERT_EQ(gTestEngine.channelBuffer[2 * i], want[i] + 3.814697265625e-06f)
          << "route " << c.route << " frame " << i;
    }
    if (c.route == 0) {
      EXPECT_EQ(v.filters[1].low, 0.125f);  // filter 2 keeps its memory
      EXPECT_EQ(v.filters[1].band, before.filters[1].band);
    } else {
      EXPECT_NE(v.filters[1].low, 0.125f);  // filter 2 runs, even when balanced out
    }
  }
}

TEST_F(VoiceTest, ParallelBalanceMixesBothFilters) {
  // With balance 64 the output is the plain sum; with 0, filter 1 alone.
  p[14] = 3.0f;  // a sine
  p[20] = 1.0f;
  p[21] = 60.0f;
  p[23] = 3.0f;
  p[24] = 60.0f;
  p[26] = 2.0f;
  p[0] = 128.0f;  // right only
  Voice start = v;
  std::vector<float> sum = render();
  v = start;
  p[27] = 0.0f;
  std::vector<float> one = render();
  v = start;
  p[26] = 0.0f;
  std::vector<float> single = render();
  v = start;
  p[20] = 3.0f;
  p[21] = 60.0f;
  std::vector<float> second = render();
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(one[2 * i + 1], single[2 * i + 1]) << i;
    EXPECT_NEAR(sum[2 * i + 1], single[2 * i + 1] + second[2 * i + 1] - 3.814697265625e-06f, 1e-6f) << i;
    EXPECT_EQ(sum[2 * i], 3.814697265625e-06f);
  }
}

// Setting up only the units whose parameters changed leaves the voice as a full set-up does,
// whichever single parameter moves; every unit is in a mode that reads all of its inputs.
TEST_F(VoiceTest, PartialSetUpMatchesFullSetUp) {
  const float kinds[][2] = {{1.0f, 4.0f}, {6.0f, 5.0f}};  // oscillator waveforms, filter types
  for (const auto& kind : kinds) {
    SetUp();
    for (int o : {2, 8, 14}) p[o] = kind[0] + static_cast<float>(o % 3);
    p[20] = kind[1];
    p[23] = kind[1] + 1.0f;
    p[28] = 1.0f;  // overdrive
    p[44] = 3.0f;  // sine LFO
    voiceSetup(v, p, testRate);
    for (int i = 0; i < kVoiceParams; ++i) {
      float q[kVoiceParams];
      std::memcpy(q, p, sizeof q);
      q[i] = q[i] + 3.0f;
      Voice full = v, partial = v;
      voiceSetup(full, q, testRate);
      voiceSetupChanged(partial, p, q, testRate);
      EXPECT_EQ(std::memcmp(&full, &partial, sizeof(Voice)), 0) << "parameter " << i;
    }
  }
}

}  // namespace

namespace {

// Raw patch bytes above 128 (never in the shipped bank) must not drive the voice to NaN.
TEST_F(VoiceTest, RawBytesAboveRangeStayFinite) {
  for (float fill : {129.0f, 200.0f, 255.0f}) {
    for (float waveform : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
      for (float filterType : {1.0f, 5.0f, 6.0f, 7.0f}) {
        const float shaperMode = filterType == 1.0f ? 0.0f : waveform - 1.0f;  // modes 0-4 in turn
        SetUp();
        for (float& x : p) x = fill;
        for (int o : {2, 8, 14}) {
          p[o] = waveform;
          p[o + 1] = 0.0f;
        }
        p[20] = p[23] = filterType;
        p[28] = shaperMode;
        v.gainStep = 0.0f;
        for (int block = 0; block < 200; ++block) {
          std::vector<float> out = render();
          for (float s : out) {
            ASSERT_TRUE(std::isfinite(s)) << fill << " " << waveform << " " << filterType << " " << block;
          }
        }
      }
    }
  }
}

}  // namespace
