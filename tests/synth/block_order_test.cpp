// The block render against the plain order: each sounding channel in turn, its voices one by
// one into the channel buffer, its effect chain, then the master stages. Same bits expected.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "synth/effects/master_stage.h"
#include "synth/engine.h"
#include "synth/engine_test_support.h"
#include "synth/modulation_reference.h"
#include "synth/patch_bank.h"
#include "synth/fp_mode.h"
#include "synth/voice/lfo.h"
#include "synth/voice/voice.h"
#include "synth/voice_alloc.h"
#include "tests/support/native_width.h"
#include "toolkit/render_pool.h"

namespace {

void plainRenderBlock(EngineState& state, int count) {
  const float* const aux[2] = {state.auxBus1, state.auxBus2};
  std::memset(state.masterBus, 0, sizeof(float) * 2 * count);
  std::memset(state.reverbBus, 0, sizeof(float) * count);
  std::memset(state.delayBus, 0, sizeof(float) * count);
  std::memset(state.auxBus1, 0, sizeof(float) * 2 * count);
  std::memset(state.auxBus2, 0, sizeof(float) * 2 * count);
  for (int ch = 0; ch < kChannels; ++ch) {
    bool sounding = false;
    for (int v = 0; v < kVoices; ++v) sounding |= state.voiceChannel[v] == ch;
    if (!sounding) {
      state.channelLevels[ch][0] = 0.0f;
      state.channelLevels[ch][1] = 0.0f;
      continue;
    }
    std::memset(state.channelBuffer, 0, sizeof(float) * 2 * count);
    for (int v = 0; v < kVoices; ++v)
      if (state.voiceChannel[v] == ch) voiceRender(state.voices[v], state.voiceWork[0], state.channelBuffer, count, state.rate, aux);
    if (ch == kChannels - 1) speechRender(state.speech, state.channelBuffer, count);
    channelEffectsRender(engineBuses(state), state.channels[ch], state.channelBuffer, count);
    measureLevel(state, state.channelBuffer, count, state.channelLevels[ch]);
  }
  masterStageRender(state.master, engineBuses(state), count);
  measureLevel(state, state.masterBus, count, state.masterLevel);
}

// Every parameter from the patch found by walking the bank's offset table, the entries applied
// in list order, and every unit set up again.
void plainEvaluate(EngineState& state) {
  for (int v = 0; v < kVoices; ++v) {
    const int ch = state.voiceChannel[v];
    // A negative entry marks a voice that belongs to no channel.
    if (ch < 0) continue;
    const uint8_t* patch = patchLookup(state.patchBank, state.channelControls[ch][0]);
    float* p = state.voiceParams[v];
    for (int i = 0; i < kVoiceParams; ++i) p[i] = static_cast<float>(patch[i]);
    applyModulation(state, patch, 0, kVoiceParams, p, v, ch);
    voiceSetup(state.voices[v], p, state.rate);
    voiceControlUpdate(state.voices[v], state.rate);
    // The voice is freed before rendering, so it adds nothing to this block, and its channel falls
    // silent if it was the last one there.
    if (state.voices[v].envelopes[0].stage == Idle) state.voiceChannel[v] = -1;
  }
  // Channels come after all voices because their modulation reads the last voice's sources as the
  // control update left them. Channels without a voice are evaluated too.
  for (int ch = 0; ch < kChannels; ++ch) {
    const uint8_t* patch = patchLookup(state.patchBank, state.channelControls[ch][0]);
    float* p = state.channelParams[ch];
    // Channel parameters follow the 59 voice parameters in the patch, so channel parameter 13 is
    // byte 72.
    for (int i = 0; i < kChannelParams; ++i) p[i] = static_cast<float>(patch[59 + i]);
    applyModulation(state, patch, 59, kChannelParams, p, state.channelLastVoice[ch], ch);
    channelEffectsUpdate(state.channels[ch], p, state.rate);
  }
}

void plainBlock(EngineState& state) {
  FpModeGuard mode;
  plainEvaluate(state);
  speechStep(state.speech);
  plainRenderBlock(state, state.rate.blockLength);
}

// Random patches with aux sends and returns on some channels, random notes, programs (some past
// the bank's table), controllers and resets; odd and even block lengths. The control step and
// the block render at every lane width the build has, alone and with its voices and chains
// shared among threads, give the same bits.
struct RenderPath {
  int laneWidth;
  int threads;
};

// Random patches with aux sends and returns on some channels, voice limits and modulation.
std::vector<TestPatch> randomPatches(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<TestPatch> patches(8);
  for (TestPatch& p : patches) {
    for (uint8_t& b : p.params) b = static_cast<uint8_t>(pick(128));
    for (int i = 60; i <= 63; ++i) p.params[i] = pick(3) == 0 ? static_cast<uint8_t>(pick(128)) : 0;
    if (pick(2)) p.params[72] = 64;  // delay off on about half of them
    p.voiceLimit = static_cast<uint8_t>(1 + pick(6));
    for (int k = pick(6); k > 0; --k)
      p.mod(static_cast<uint8_t>(pick(14)), static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(90)));
    if (pick(2)) {
      // A sine LFO that moves a voice and a channel parameter, read after its step.
      const int lfo = pick(2);
      p.params[44 + 7 * lfo] = 3;
      p.mod(static_cast<uint8_t>(10 + lfo), static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(59)));
      p.mod(static_cast<uint8_t>(10 + lfo), static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(59 + pick(29)));
    }
  }
  return patches;
}

// Up to three random events: notes on and off, programs (some past the bank's table),
// controllers and resets.
std::vector<uint8_t> randomEvents(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<uint8_t> ev;
  for (int k = pick(4); k > 0; --k) {
    const uint8_t ch = static_cast<uint8_t>(pick(16));
    const int kind = pick(40);
    if (kind == 0) {
      ev.insert(ev.end(), pick(4) == 0 ? std::initializer_list<uint8_t>{0xFF}
                                       : std::initializer_list<uint8_t>{static_cast<uint8_t>(0xB0 | ch), 120, 0});
    } else if (kind < 24) {
      ev.insert(ev.end(), {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(36 + pick(48)),
                           static_cast<uint8_t>(pick(3) ? 1 + pick(127) : 0)});
    } else if (kind < 32) {
      ev.insert(ev.end(), {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(36 + pick(48)), 0});
    } else if (kind < 36) {
      ev.insert(ev.end(), {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(pick(10))});
    } else {
      ev.insert(ev.end(), {static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(1 + pick(7)),
                           static_cast<uint8_t>(pick(128))});
    }
  }
  return ev;
}

// The control step and the block render at every lane width the build has, alone and with its
// voices and chains shared among threads, give the same bits as the plain order, on odd and
// even block lengths.
class BlockOrderTest : public ::testing::TestWithParam<RenderPath> {};

TEST_P(BlockOrderTest, RenderMatchesChannelByChannelOrder) {
  const RenderPath path = GetParam();
  if (renderBlockAtWidth(path.laneWidth) == nullptr) GTEST_SKIP() << "no render at " << path.laneWidth << " lanes";
  RenderPool pool;
  RenderPoolRunning running(pool, path.threads);
  renderPoolAlwaysShare(pool);
  const int rates[] = {44100, 96000, 8000, 22050};
  for (int seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<TestPatch> patches = randomPatches(rng);
    const int rate = rates[seed % 4];
    TestEngine grouped(patches, rate, 12345), plain(patches, rate, 12345);
    uint8_t settings[kMasterSettings];
    for (uint8_t& s : settings) s = static_cast<uint8_t>(pick(128));
    engineLoadSettings(*grouped, settings);
    engineLoadSettings(*plain, settings);
    engineSetMeterMode(*grouped, seed & 1);
    engineSetMeterMode(*plain, seed & 1);
    ASSERT_TRUE(engineSetLaneWidth(*grouped, path.laneWidth));
    if (path.threads > 1) engineSetWorkers(*grouped, &pool.workers);
    for (int block = 0; block < 150; ++block) {
      const std::vector<uint8_t> ev = randomEvents(rng);
      grouped.events(ev);
      plain.events(ev);
      float out[2 * kMaxBlock];
      engineRender(*grouped, out, grouped->rate.blockLength, nullptr, 0);
      plainBlock(*plain);
      const size_t bytes = sizeof(float) * 2 * static_cast<size_t>(grouped->rate.blockLength);
      ASSERT_EQ(0, std::memcmp(grouped->masterBus, plain->masterBus, bytes)) << seed << " " << block;
      ASSERT_EQ(0, std::memcmp(grouped->channelLevels, plain->channelLevels, sizeof plain->channelLevels))
          << seed << " " << block;
      ASSERT_EQ(0, std::memcmp(grouped->masterLevel, plain->masterLevel, sizeof plain->masterLevel))
          << seed << " " << block;
    }
  }
}

// Calls of several blocks, which let each block's master stage run beside the next block's
// voices, and calls that end and start inside a block: with threads, the same frames and meters
// as the calling thread alone.
TEST_P(BlockOrderTest, CallsOfManyBlocksMatchOneThread) {
  const RenderPath path = GetParam();
  if (path.threads == 1) GTEST_SKIP() << "one thread is the reference";
  if (renderBlockAtWidth(path.laneWidth) == nullptr) GTEST_SKIP() << "no render at " << path.laneWidth << " lanes";
  RenderPool pool;
  RenderPoolRunning running(pool, path.threads);
  renderPoolAlwaysShare(pool);
  int sounded = 0;  // frames, so that the comparison is not one of silences
  for (int seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(100 + seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<TestPatch> patches = randomPatches(rng);
    // Channels without aux sends or returns, which run ahead, with a pan that a sine LFO moves
    // from block to block: a voice's next step must not reach the mix of the block before.
    for (size_t k = 0; k < patches.size(); k += 2) {
      for (int i = 60; i <= 63; ++i) patches[k].params[i] = 0;
      patches[k].params[44] = 3;
      patches[k].mod(10, 127, 0);
    }
    const int rate = seed % 2 == 0 ? 44100 : 22050;
    TestEngine shared(patches, rate, 777), alone(patches, rate, 777);
    uint8_t settings[kMasterSettings];
    for (uint8_t& s : settings) s = static_cast<uint8_t>(pick(128));
    for (EngineState* e : {&*shared, &*alone}) {
      ASSERT_TRUE(engineSetLaneWidth(*e, path.laneWidth));
      engineSetMeterMode(*e, seed & 1);
      engineLoadSettings(*e, settings);
    }
    engineSetWorkers(*shared, &pool.workers);
    std::vector<float> a(2 * 8 * kMaxBlock), b(a.size());
    for (int call = 0; call < 80; ++call) {
      const std::vector<uint8_t> ev = randomEvents(rng);
      shared.events(ev);
      alone.events(ev);
      const int frames = 1 + pick(8 * shared->rate.blockLength);
      engineRender(*shared, a.data(), frames, nullptr, 0);
      engineRender(*alone, b.data(), frames, nullptr, 0);
      ASSERT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * 2 * size_t(frames))) << seed << " " << call;
      ASSERT_EQ(0, std::memcmp(shared->masterLevel, alone->masterLevel, sizeof alone->masterLevel))
          << seed << " " << call;
      for (int i = 0; i < 2 * frames; ++i) sounded += a[size_t(i)] != 0.0f ? 1 : 0;
    }
  }
  EXPECT_GT(sounded, 10000);
}

INSTANTIATE_TEST_SUITE_P(LanesAndThreads, BlockOrderTest,
                         ::testing::Values(RenderPath{1, 1}, RenderPath{4, 1}, RenderPath{8, 1}, RenderPath{1, 3},
                                           RenderPath{4, 2}, RenderPath{8, 5}),
                         [](const ::testing::TestParamInfo<RenderPath>& info) {
                           // Test names may hold only letters, digits and underscores, as in
                           // 8lanes5threads.
                           return std::to_string(info.param.laneWidth) + "lanes" + std::to_string(info.param.threads) +
                                  "threads";
                         });

}  // namespace
