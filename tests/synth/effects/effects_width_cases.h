// Cases for the effects at a lane width W: each must give the bits of one lane, frame by frame.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/effects/channel_effects_render.h"
#include "synth/effects/master_stage_render.h"
#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/lanes_isa.h"
#include "tests/synth/rate_support.h"

// In the instruction set's namespace: the AVX2 unit has its own copy.
namespace BW_LANES_ISA {
namespace effects_cases {

// Where two float runs first differ in their bits, or success.
inline ::testing::AssertionResult sameBits(const float* a, const float* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " against " << b[i];
  }
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  return sameBits(a.data(), b.data(), a.size());
}

inline float pattern(int i, int seed) { return static_cast<float>(((i + 7 * seed) * 53) % 97) * 0.02f - 0.97f; }

// ---- modulated delay ----------------------------------------------------------------------

struct DelayLine {
  std::vector<float> left, right;
  ModDelay d{};
  explicit DelayLine(int length) : left(length), right(length) {
    d.bufferLeft = left.data();
    d.bufferRight = right.data();
    d.mask = length - 1;
    modDelayReset(d);
  }
};

struct DelayCase {
  float feedback, rate, depth;
  int32_t left, right;
  int length;       // of the ring
  float amplitude;  // of the input
};

// Swept taps and feedback; the shortest delays that let 4 and 8 frames go together and the
// longest that do not; sweeps that reach round the ring onto what the frames just wrote;
// lossless loops driven past the hold; the master ring.
inline const DelayCase kDelayCases[] = {
    {100, 90, 128, 5, 5, 2048, 1},         {20, 127, 128, 6, 5, 2048, 1},      {127, 40, 64, 5, 7, 2048, 1},
    {90, 60, 100, 112, 4, 2048, 1},        {64, 0, 0, 8, 9, 2048, 1},          {90, 0, 0, 4, 4, 2048, 1},
    {90, 100, 0, 9, 9, 2048, 1},           {90, 100, 128, 9, 12, 2048, 1},     {80, 100, 128, 8, 8, 2048, 1},
    {90, 127, 255, 2040, 2040, 2048, 1},   {90, 127, 128, 1030, 1020, 2048, 1}, {0, 128, 128, 1023, 1024, 2048, 1},
    {128, 90, 100, 30, 31, 2048, 400000},  {0, 30, 20, 9, 10, 2048, 400000},   {80, 90, 100, 15376, 16368, 32768, 1},
};

// Blocks of 128 frames at width W against one frame at a time in one lane: outputs, both
// lines, phase and write index. Mono runs the send form.
template <int W>
void delayBlocksMatchFrameByFrame(bool mono) {
  for (const DelayCase& c : kDelayCases) {
    DelayLine block(c.length), single(c.length);
    const float q[7] = {100, c.feedback, 0, 0, c.rate, c.depth, 20};
    for (DelayLine* l : {&block, &single}) {
      modDelaySetParameters(l->d, q, testRate);
      l->d.delayLeft = c.left;
      l->d.delayRight = c.right;
      l->d.writeIndex = c.length - 48;  // the writes wrap early
    }
    const int n = 700;
    std::vector<float> in(2 * n), x, y;
    for (int i = 0; i < 2 * n; ++i) in[i] = pattern(i, 0) * c.amplitude;
    x = y = in;
    for (int at = 0; at < n; at += 128) {
      const int m = n - at < 128 ? n - at : 128;
      if (mono) {
        modDelayProcessMonoSend<W>(block.d, in.data() + at, x.data() + 2 * at, m);
      } else {
        modDelayProcessStereoInPlace<W>(block.d, x.data() + 2 * at, m);
      }
    }
    for (int i = 0; i < n; ++i) {
      if (mono) {
        modDelayProcessMonoSend<1>(single.d, in.data() + i, y.data() + 2 * i, 1);
      } else {
        modDelayProcessStereoInPlace<1>(single.d, y.data() + 2 * i, 1);
      }
    }
    const char* form = mono ? "send" : "stereo";
    ASSERT_TRUE(sameBits(x, y)) << form << " at width " << W << ", delays " << c.left << " " << c.right;
    EXPECT_TRUE(sameBits(block.left, single.left)) << form << " " << c.left << " " << c.right;
    EXPECT_TRUE(sameBits(block.right, single.right)) << form << " " << c.left << " " << c.right;
    EXPECT_EQ(block.d.phase, single.d.phase);
    EXPECT_EQ(block.d.writeIndex, single.d.writeIndex);
  }
}

// ---- bass shelf ---------------------------------------------------------------------------

// Shelves side by side at width W, in groups of every size and with some of them off, give
// each buffer what it gets alone in one lane.
template <int W>
void shelvesMatchOneByOne() {
  rateConstantsCompute(testRate, 44100);
  for (int count : {1, 2, 3, 5, 8, 9, 16, 17}) {
    std::vector<BassShelf> many(count), alone(count);
    std::vector<std::vector<float>> a(count, std::vector<float>(2 * 131)), b(count);
    std::vector<BassShelf*> shelves(count);
    std::vector<float*> frames(count);
    for (int k = 0; k < count; ++k) {
      bassShelfSetup(alone[k], k % 4 == 3 ? 0.0f : 20.0f + 13.0f * static_cast<float>(k), testRate);
      alone[k].y1Right = 0.01f * static_cast<float>(k);
      many[k] = alone[k];
      for (int i = 0; i < 262; ++i) a[k][i] = pattern(i, k);
      b[k] = a[k];
      shelves[k] = &many[k];
      frames[k] = a[k].data();
      BassShelf* one = &alone[k];
      float* f = b[k].data();
      bassShelfRenderMany<1>(&one, &f, 1, 131);
    }
    bassShelfRenderMany<W>(shelves.data(), frames.data(), count, 131);
    for (int k = 0; k < count; ++k) {
      ASSERT_TRUE(sameBits(a[k], b[k])) << "width " << W << ", count " << count << ", shelf " << k;
      EXPECT_EQ(std::memcmp(&many[k], &alone[k], sizeof(BassShelf)), 0) << "count " << count << " shelf " << k;
    }
  }
}

// ---- master reverb ------------------------------------------------------------------------

inline std::unique_ptr<MasterReverb> makeReverb() {
  rateConstantsCompute(testRate, 44100);
  auto r = std::make_unique<MasterReverb>();
  masterReverbClear(*r);
  const float songSettings[4] = {42, 112, 32, 63};
  masterReverbSetParameters(*r, songSettings, testRate);
  return r;
}

// Runs the reverb at width W over bus in blocks and returns what it added to a master bus.
template <int W>
std::vector<float> reverbRun(MasterReverb& r, const std::vector<float>& bus, int block) {
  const int frames = static_cast<int>(bus.size());
  std::vector<float> out(2 * frames);
  for (int i = 0; i < 2 * frames; ++i) out[i] = pattern(i, 5);
  for (int at = 0; at < frames; at += block) {
    const int n = frames - at < block ? frames - at : block;
    masterReverbProcess<W>(r, bus.data() + at, out.data() + 2 * at, n);
  }
  return out;
}

// Blocks of any length at width W give the bits of a frame at a time in one lane, over every
// line's wrap: output, memories, indices and lines.
template <int W>
void reverbBlocksMatchFrameByFrame() {
  std::vector<float> bus(4000);
  for (int i = 0; i < 4000; ++i) bus[i] = pattern(i, 1) * 0.5f;
  auto single = makeReverb();
  const std::vector<float> want = reverbRun<1>(*single, bus, 1);
  for (int block : {4, 7, 8, 9, 128, 280}) {
    auto r = makeReverb();
    ASSERT_TRUE(sameBits(reverbRun<W>(*r, bus, block), want)) << "width " << W << ", block " << block;
    EXPECT_EQ(std::memcmp(r.get(), single.get(), sizeof(MasterReverb)), 0) << "width " << W << ", block " << block;
  }
}

// An input small enough to underflow wipes the tail after its block, at every width.
template <int W>
void reverbUnderflowWipesTail() {
  auto r = makeReverb();
  std::vector<float> bus(128, 0.0f);
  bus[0] = 1.0f;
  reverbRun<W>(*r, bus, 128);
  ASSERT_NE(r->combState[0], 0.0f);
  bus.assign(128, 0.0f);
  bus[13] = 1e-38f;  // scales to a subnormal product
  reverbRun<W>(*r, bus, 128);
  for (float s : r->combState) ASSERT_EQ(s, 0.0f) << "width " << W;
  for (int32_t i : r->lineIndex) ASSERT_EQ(i, 0) << "width " << W;
  for (float v : r->lines) ASSERT_EQ(v, 0.0f) << "width " << W;
  EXPECT_EQ(r->damping, 0.875f);  // the coefficients stay
}

// ---- channel chains and the master stage --------------------------------------------------

inline std::unique_ptr<EngineState> makeEngine(int rate = 44100) {
  auto e = std::make_unique<EngineState>();
  std::memset(e.get(), 0, sizeof(EngineState));
  rateConstantsCompute(e->rate, rate);
  rateConstantsCompute(testRate, rate);
  engineEffectsInit(*e);
  return e;
}

// Chain k of a varied set: both orders, shelves on and off, every compressor mode, sweeps and
// short delays; with aux, returns and sends on both aux buses.
inline void chainParams(int k, bool aux, float* p) {
  for (int i = 0; i < kChannelParams; ++i) p[i] = static_cast<float>((17 * k + 29 * i) % 100 + 10);
  p[1] = p[2] = p[3] = p[4] = aux ? 50.0f + static_cast<float>(k) : 0.0f;
  p[5] = k % 3 == 0 ? 0.0f : p[5];  // some without a reverb send
  p[7] = static_cast<float>(k & 1);
  p[8] = k % 4 == 2 ? 0.0f : p[8];
  p[9] = static_cast<float>(k % 5);
  p[13] = k % 6 == 5 ? 64.0f : p[13];  // one delay off
  p[15] = static_cast<float>(k % 3);     // 0, 8 and 16 samples
  p[20] = static_cast<float>(1 + k % 2);
  p[21] = static_cast<float>(k / 2 % 2);
}

// Whether two chains hold the same state, their delay lines apart (they live in the engines).
inline bool sameChain(const ChannelEffects& a, const ChannelEffects& b) {
  static ChannelEffects x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  x.modDelay.bufferLeft = x.modDelay.bufferRight = y.modDelay.bufferLeft = y.modDelay.bufferRight = nullptr;
  return std::memcmp(&x, &y, sizeof x) == 0;
}

inline std::vector<float> busesOf(const EngineState& e, int n) {
  std::vector<float> v;
  for (const float* b : {e.masterBus, e.auxBus1, e.auxBus2}) v.insert(v.end(), b, b + 2 * n);
  for (const float* b : {e.reverbBus, e.delayBus}) v.insert(v.end(), b, b + n);
  return v;
}

// Chains side by side at width W, and processed side by side and then routed one by one, give
// the frames, buses and states of each chain rendered alone in one lane, block after block; at
// 96000 Hz the blocks are near their longest.
template <int W>
void chainsMatchOneByOne(int rate) {
  constexpr int kCount = 7;
  auto many = makeEngine(rate), split = makeEngine(rate), alone = makeEngine(rate);
  for (int k = 0; k < kCount; ++k) {
    float p[kChannelParams];
    chainParams(k, false, p);
    for (EngineState* e : {many.get(), split.get(), alone.get()}) channelEffectsUpdate(e->channels[k], p, e->rate);
  }
  const int n = many->rate.blockLength;
  static float frames[2][kCount][2 * kMaxBlock];
  for (int block = 0; block < 4; ++block) {
    ChannelEffects* ce[2][kCount];
    float* f[2][kCount];
    for (int k = 0; k < kCount; ++k) {
      for (int i = 0; i < 2 * n; ++i) frames[0][k][i] = frames[1][k][i] = pattern(i + 300 * block, k);
      ce[0][k] = &many->channels[k];
      ce[1][k] = &split->channels[k];
      f[0][k] = frames[0][k];
      f[1][k] = frames[1][k];
    }
    channelEffectsRenderMany<W>(engineBuses(*many), ce[0], f[0], kCount, n);
    channelEffectsProcessMany<W>(split->rate.dcCoefficient, ce[1], f[1], kCount, n);
    for (int k = 0; k < kCount; ++k) channelEffectsAddToBuses<W>(engineBuses(*split), split->channels[k], f[1][k], n);
    for (int k = 0; k < kCount; ++k) {
      for (int i = 0; i < 2 * n; ++i) alone->channelBuffer[i] = pattern(i + 300 * block, k);
      channelEffectsRender<1>(engineBuses(*alone), alone->channels[k], alone->channelBuffer, n);
      ASSERT_TRUE(sameBits(frames[0][k], alone->channelBuffer, 2 * n)) << "width " << W << ", chain " << k;
      ASSERT_TRUE(sameBits(frames[1][k], alone->channelBuffer, 2 * n)) << "width " << W << ", chain " << k;
    }
    ASSERT_TRUE(sameBits(busesOf(*many, n), busesOf(*alone, n))) << "width " << W << ", block " << block;
    ASSERT_TRUE(sameBits(busesOf(*split, n), busesOf(*alone, n))) << "width " << W << ", block " << block;
  }
  for (int k = 0; k < kCount; ++k) {
    EXPECT_TRUE(sameChain(many->channels[k], alone->channels[k])) << "width " << W << ", chain " << k;
    EXPECT_TRUE(sameChain(split->channels[k], alone->channels[k])) << "width " << W << ", chain " << k;
    EXPECT_EQ(std::memcmp(many->channelDelayLines[k], alone->channelDelayLines[k], sizeof many->channelDelayLines[k]), 0);
  }
}

// Chains that take from and send to the aux buses, one after the other, at width W and in one
// lane; then the master stage over what they left, with every master unit on.
template <int W>
void chainsAndMasterMatchOneLane() {
  auto wide = makeEngine(), one = makeEngine();
  for (int k = 0; k < 5; ++k) {
    float p[kChannelParams];
    chainParams(k, true, p);
    for (EngineState* e : {wide.get(), one.get()}) channelEffectsUpdate(e->channels[k], p, e->rate);
  }
  const float settings[kMasterSettings] = {42, 112, 32, 63, 100, 80, 62, 66, 40, 30, 96,
                                           0,  120, 1,  1,  1,  2,  90, 32, 18, 64, 84};
  for (EngineState* e : {wide.get(), one.get()}) {
    masterReverbSetParameters(e->master.reverb, settings, e->rate);
    modDelaySetParameters(e->master.delay, settings + 4, e->rate);
    compressorSetParameters(e->master.compressor, settings + 13);
    toneFilterSetup(e->master.toneFilter, settings[11], settings[12]);
  }
  const int n = wide->rate.blockLength;
  for (int block = 0; block < 3; ++block) {
    for (EngineState* e : {wide.get(), one.get()}) {
      std::memset(e->masterBus, 0, sizeof e->masterBus);
      std::memset(e->auxBus1, 0, sizeof e->auxBus1);
      std::memset(e->auxBus2, 0, sizeof e->auxBus2);
      std::memset(e->reverbBus, 0, sizeof e->reverbBus);
      std::memset(e->delayBus, 0, sizeof e->delayBus);
    }
    for (int k = 0; k < 5; ++k) {
      for (int i = 0; i < 2 * n; ++i) wide->channelBuffer[i] = one->channelBuffer[i] = pattern(i + 300 * block, k);
      channelEffectsRender<W>(engineBuses(*wide), wide->channels[k], wide->channelBuffer, n);
      channelEffectsRender<1>(engineBuses(*one), one->channels[k], one->channelBuffer, n);
      ASSERT_TRUE(sameBits(wide->channelBuffer, one->channelBuffer, 2 * n)) << "width " << W << ", chain " << k;
      ASSERT_TRUE(sameBits(busesOf(*wide, n), busesOf(*one, n))) << "width " << W << ", chain " << k;
    }
    masterStageRender<W>(wide->master, engineBuses(*wide), n);
    masterStageRender<1>(one->master, engineBuses(*one), n);
    ASSERT_TRUE(sameBits(wide->masterBus, one->masterBus, 2 * n)) << "width " << W << ", block " << block;
  }
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(sameChain(wide->channels[k], one->channels[k])) << "width " << W << ", chain " << k;
  EXPECT_EQ(std::memcmp(&wide->master.reverb, &one->master.reverb, sizeof(MasterReverb)), 0);
  EXPECT_EQ(wide->master.delay.phase, one->master.delay.phase);
  EXPECT_EQ(std::memcmp(wide->masterDelayLines, one->masterDelayLines, sizeof wide->masterDelayLines), 0);
}

}  // namespace effects_cases
}  // namespace BW_LANES_ISA
