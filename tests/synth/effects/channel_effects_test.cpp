// Channel effect chain: parameter evaluation, sends and returns, aux buses between channels,
// and the two chain orders.
#include "synth/effects/channel_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/patch_bank.h"
#include "synth/rate_constants.h"
#include "tests/support/native_width.h"
#include "tests/synth/effects/effects_engine.h"
#include "tests/synth/effects/effects_width_cases.h"
#include "tests/synth/rate_support.h"

namespace {

// Parameters with every unit neutral: compressor and delay bypassed, shaper and shelf off.
struct Params {
  float p[kChannelParams] = {};
  Params() {
    p[13] = 64;  // delay mix 0
    p[14] = 64;
    p[19] = 64;
  }
  float& operator[](int i) { return p[i]; }
};

class ChannelEffectsTest : public ::testing::Test {
 protected:
  static EngineState& state() { return effectsEngine(); }
  void SetUp() override {
    EngineState& e = resetEffectsEngine();
    for (int ch = 0; ch < kChannels; ++ch) e.channelControls[ch][7] = 127;
  }
  static std::vector<float> signal(int seed) {
    std::vector<float> x(2 * 128);
    for (int i = 0; i < 256; ++i) x[i] = static_cast<float>(((i + seed) * 29) % 17) * 0.05f - 0.4f;
    return x;
  }
  // Renders channel ch over input x; returns the processed channelBuffer.
  static std::vector<float> render(int ch, const std::vector<float>& x) {
    EngineState& e = state();
    std::memcpy(e.channelBuffer, x.data(), sizeof(float) * 256);
    channelEffectsRender(engineBuses(e), e.channels[ch], e.channelBuffer, 128);
    return std::vector<float>(e.channelBuffer, e.channelBuffer + 256);
  }
  // What the neutral chain does: its input and output DC blockers, nothing else.
  static std::vector<float> dcBlocked(std::vector<float> x) {
    DcBlocker in{}, out{};
    dcBlockStereo(in, x.data(), 128, testRate.dcCoefficient);
    dcBlockStereo(out, x.data(), 128, testRate.dcCoefficient);
    return x;
  }
};

TEST_F(ChannelEffectsTest, EvaluateTakesPatchBytesAndChannelModulation) {
  // One program; p0 raw 0 driven by controller 7, p8 raw 200 kept as it is.
  std::vector<uint8_t> bank(4 + 90 + 3 * 3, 0);
  bank[0] = 4;
  uint8_t* patch = bank.data() + 4;
  for (int i = 0; i < 29; ++i) patch[59 + i] = static_cast<uint8_t>(i + 1);
  patch[59] = 0;
  patch[59 + 8] = 200;
  patch[59 + 20] = 0;  // compressor bypassed
  patch[89] = 3;
  const uint8_t entries[9] = {7, 127, 59, 7, 127, 88, 7, 127, 58};
  std::memcpy(patch + 90, entries, 9);
  EngineState& e = state();
  e.patchBank = bank.data();
  channelPatchSelect(e, 3);

  controlChannel(e, 3);
  const float* p = e.channelParams[3];
  EXPECT_EQ(p[0], 125.015625f);  // 127 x 63/64
  EXPECT_EQ(p[8], 200.0f);
  for (int i = 1; i < 29; ++i) {
    if (i != 8 && i != 20) {
      EXPECT_EQ(p[i], static_cast<float>(i + 1)) << i;
    }
  }
  EXPECT_EQ(e.channels[3].outputGain, 125.015625f / 128.0f * 0.6f);
  EXPECT_EQ(e.channels[3].reverbLevel, 6.0f / 128.0f * 0.6f * e.channels[3].outputGain);
  EXPECT_EQ(e.channels[3].delayFirst, 8);
}

// Updating only the units whose parameters changed leaves the chain as a full update does,
// whichever single parameter moves, with every unit in a mode that reads all of its inputs.
TEST_F(ChannelEffectsTest, PartialUpdateMatchesFullUpdate) {
  Params p;
  for (int i = 0; i < kChannelParams; ++i) p[i] = 40.0f + static_cast<float>(i);
  p[7] = 1.0f;   // delay first
  p[9] = 1.0f;   // overdrive
  p[20] = 2.0f;  // compressor on
  static ChannelEffects base, full, partial;
  base = state().channels[0];
  channelEffectsUpdate(base, p.p, testRate);
  for (int i = 0; i < kChannelParams; ++i) {
    Params q = p;
    q[i] = q[i] + 3.0f;
    full = base;
    partial = base;
    channelEffectsUpdate(full, q.p, testRate);
    channelEffectsUpdateChanged(partial, p.p, q.p, testRate);
    EXPECT_EQ(std::memcmp(&full, &partial, sizeof(ChannelEffects)), 0) << "parameter " << i;
  }
}

TEST_F(ChannelEffectsTest, SendsAreTakenFromTheProcessedChannel) {
  EngineState& e = state();
  Params q;
  q[0] = 64;   // output 0.3
  q[3] = 128;  // aux 1 send 0.6, pre-fader
  q[4] = 32;
  q[5] = 128;  // reverb send, post-fader
  q[6] = 16;
  channelEffectsUpdate(e.channels[0], q.p, testRate);
  const ChannelEffects& ce = e.channels[0];
  EXPECT_EQ(ce.outputGain, 0.5f * 0.6f);
  EXPECT_EQ(ce.reverbLevel, 1.0f * 0.6f * ce.outputGain);
  for (int i = 0; i < 256; ++i) e.masterBus[i] = 0.5f;

  std::vector<float> y = render(0, signal(0));
  EXPECT_EQ(y, dcBlocked(signal(0)));
  for (int i = 0; i < 128; ++i) {
    float l = y[2 * i], r = y[2 * i + 1];
    ASSERT_EQ(e.reverbBus[i], (l + r) * ce.reverbLevel);
    ASSERT_EQ(e.delayBus[i], (l + r) * ce.delayLevel);
    for (int s = 0; s < 2; ++s) {
      ASSERT_EQ(e.auxBus1[2 * i + s], y[2 * i + s] * ce.aux1Send);
      ASSERT_EQ(e.auxBus2[2 * i + s], y[2 * i + s] * ce.aux2Send);
      ASSERT_EQ(e.masterBus[2 * i + s], 0.5f + y[2 * i + s] * ce.outputGain);
    }
  }
}

TEST_F(ChannelEffectsTest, AuxBusReachesOnlyLaterChannels) {
  EngineState& e = state();
  Params returns;
  returns[1] = 128;  // aux 1 return 1.0
  Params sender = returns;
  sender[3] = 128;  // and send 0.6
  channelEffectsUpdate(e.channels[1], returns.p, testRate);
  channelEffectsUpdate(e.channels[2], sender.p, testRate);
  channelEffectsUpdate(e.channels[4], returns.p, testRate);
  const std::vector<float> silent(256, 0.0f);

  EXPECT_EQ(render(1, silent), silent);  // nothing sent yet in this block
  std::vector<float> sent = render(2, signal(3));
  EXPECT_EQ(sent, dcBlocked(signal(3)));  // its own send is not in its return
  std::vector<float> bus(e.auxBus1, e.auxBus1 + 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(bus[i], sent[i] * 0.6f);
  EXPECT_EQ(render(4, silent), dcBlocked(bus));
}

TEST_F(ChannelEffectsTest, ChainOrderFollowsRoundedP7) {
  // Clip with bias 0.5 on silence gives a constant; a wet-only delay of 112 samples holds it
  // back when the shaper comes first, and passes silence into the shaper otherwise.
  for (auto [p7, firstFrame] : {std::pair{0.4f, 0.0f}, std::pair{0.6f, 0.5f},
                                std::pair{0.0f, 0.0f}, std::pair{1.0f, 0.5f}}) {
    SetUp();
    EngineState& e = state();
    Params q;
    q[7] = p7;
    q[9] = 2;     // clip
    q[10] = 32;   // drive 1
    q[11] = 128;  // output 1
    q[12] = 96;   // bias 0.5
    q[13] = 128;  // delay mix 1, dry 0
    q[15] = q[16] = 14;
    channelEffectsUpdate(e.channels[0], q.p, testRate);
    std::vector<float> y = render(0, std::vector<float>(256, 0.0f));
    EXPECT_EQ(y[0], firstFrame) << p7;
    EXPECT_EQ(y[1], firstFrame) << p7;
  }
}

// Chains side by side, and processed side by side then routed one by one, at one lane and at
// four, give what each chain gives alone in one lane; chains on the aux buses and the master
// stage likewise.
TEST(ChannelEffectsWidths, EveryWidthGivesTheOneLaneBits) {
  for (int rate : {44100, 96000}) {
    BW_LANES_ISA::effects_cases::chainsMatchOneByOne<1>(rate);
    BW_LANES_ISA::effects_cases::chainsMatchOneByOne<4>(rate);
  }
  BW_LANES_ISA::effects_cases::chainsAndMasterMatchOneLane<4>();
}

}  // namespace
