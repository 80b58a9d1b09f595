// Cases for the voice units at a lane width W: side by side, each filter, blocker, shaper and
// voice gets the bits its one-lane form gives it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "synth/engine_state.h"
#include "synth/rate_constants.h"
#include "synth/voice/voice_render.h"
#include "tests/synth/rate_support.h"

namespace voice_lanes_cases {

using namespace BW_LANES_ISA;

inline bool sameBits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

// A test signal with the values where lanes could part from one lane: NaN, infinities, signed
// zeros, subnormals and values far beyond the filters' clip, at places that differ per buffer.
inline void fillSignal(float* x, int n, int k, int block) {
  for (int i = 0; i < n; ++i) {
    float v = ((i * (k + 5) + block) % 29) * 0.07f - 1.0f;
    if (k == 3 && block == 2 && i == 60) v = NAN;
    if (k == 9 && block == 1 && i == 20) v = INFINITY;
    if (k == 12) v = (i & 1) ? -0.0f : 0.0f;
    if (k == 14) v = (i % 3 == 0) ? 1e-40f : -1e-39f;
    if (k == 17 && i % 5 == 0) v = 3e9f * (i % 2 ? 1.0f : -1.0f);
    x[i] = v;
  }
}

inline Filter makeFilter(int type, float cutoff, float resonance) {
  Filter f{};
  filterClear(f);
  const float p[3] = {static_cast<float>(type), cutoff, resonance};
  filterSetup(f, p, testRate);
  return f;
}

// Filters side by side against each alone, over four blocks, for lists of types that make
// uniform groups, mixed groups and both families in one loop, in every group size up to more
// than the widest batch; lengths end within a block of samples.
template <int W>
void filterManyMatchesOne() {
  constexpr int kMax = 70, kLength = 127;
  const std::vector<std::vector<int>> typeLists = {
      {1},                          // one shared type
      {1, 2, 3, 4, 5, 3, 2, 1, 5},  // mixed state-variable types
      {6, 7, 6, 7, 7},              // mixed four-pole types
      {6},
      {5, 6, 4, 7, 3, 1, 2, 6, 2},  // both families
      {1, 1, 1, 6, 0, 1, 1, 9},     // bypass and a type above 7 among them
  };
  static float aloneBuffers[kMax][kLength], manyBuffers[kMax][kLength];
  for (const auto& types : typeLists) {
    for (int count : {1, 3, 8, 13, 26, 43, kMax}) {
      Filter alone[kMax], many[kMax];
      Filter* pointers[kMax];
      const float* in[kMax];
      float* out[kMax];
      for (int k = 0; k < count; ++k) {
        alone[k] = makeFilter(types[k % types.size()], 40.0f + k, 3.0f * (k % 43));
        many[k] = alone[k];
        pointers[k] = &many[k];
        in[k] = out[k] = manyBuffers[k];
      }
      for (int block = 0; block < 4; ++block) {
        for (int k = 0; k < count; ++k) {
          fillSignal(aloneBuffers[k], kLength, k, block);
          std::memcpy(manyBuffers[k], aloneBuffers[k], sizeof aloneBuffers[k]);
          filterRender<1>(alone[k], aloneBuffers[k], aloneBuffers[k], kLength);
        }
        filterRenderMany<W>(pointers, in, out, count, kLength);
        for (int k = 0; k < count; ++k) {
          ASSERT_TRUE(sameBits(aloneBuffers[k], manyBuffers[k], kLength))
              << W << " lanes, " << types.size() << " types, " << count << " filters, filter " << k << " block " << block;
          ASSERT_EQ(std::memcmp(&alone[k], &many[k], sizeof alone[k]), 0) << W << " lanes, state of filter " << k;
        }
      }
    }
  }
}

// DC blockers side by side (mono, mono with a gain ramp, stereo) against each alone at one
// lane, in groups of every size.
template <int W>
void dcManyMatchesOne() {
  const float r = testRate.dcCoefficient;
  constexpr int kLength = 131;
  for (int count : {1, 3, 4, 5, 8, 11, 16, 17, 23, 32, 33, 41}) {
    std::vector<DcBlocker> many(count), alone(count);
    std::vector<std::vector<float>> a(count, std::vector<float>(2 * kLength)), b(count);
    std::vector<DcBlocker*> states(count);
    std::vector<float*> buffers(count);
    std::vector<float> gain(count), step(count), reached(count);
    for (int k = 0; k < count; ++k) {
      many[k] = alone[k] = DcBlocker{0.1f * k, -0.05f * k, 0.03f * k, 0.2f - 0.01f * k};
      fillSignal(a[k].data(), 2 * kLength, k, 1);
      b[k] = a[k];
      states[k] = &many[k];
      buffers[k] = a[k].data();
      gain[k] = 0.25f + 0.03f * k;
      step[k] = (k % 3 - 1) * 0.0019f;
    }
    for (int k = 0; k < count; ++k) dcBlockMono<1>(alone[k], b[k].data(), kLength, r);
    dcBlockMonoMany<W>(states.data(), buffers.data(), count, kLength, r);
    for (int k = 0; k < count; ++k) {
      ASSERT_TRUE(sameBits(a[k].data(), b[k].data(), kLength)) << W << " lanes, mono, count " << count << " blocker " << k;
      ASSERT_EQ(std::memcmp(&many[k], &alone[k], sizeof alone[k]), 0) << W << " lanes, mono state " << k;
    }
    // With each blocker's output then scaled by a gain ramp, in the same pass.
    for (int k = 0; k < count; ++k) {
      float g = gain[k];
      dcBlockMono<1>(alone[k], b[k].data(), kLength, r);
      for (int i = 0; i < kLength; ++i) {
        b[k][i] = b[k][i] * g;
        g = g + step[k];
      }
      reached[k] = g;
    }
    dcBlockGainMonoMany<W>(states.data(), buffers.data(), gain.data(), step.data(), count, kLength, r);
    for (int k = 0; k < count; ++k) {
      ASSERT_TRUE(sameBits(a[k].data(), b[k].data(), kLength)) << W << " lanes, ramp, count " << count << " blocker " << k;
      ASSERT_EQ(std::memcmp(&gain[k], &reached[k], sizeof(float)), 0) << W << " lanes, gain reached " << k;
      ASSERT_EQ(std::memcmp(&many[k], &alone[k], sizeof alone[k]), 0) << W << " lanes, ramp state " << k;
    }
    // Stereo: both sides of each interleaved buffer, side by side with the others.
    for (int k = 0; k < count; ++k) dcBlockStereo<1>(alone[k], b[k].data(), kLength, r);
    dcBlockStereoMany<W>(states.data(), buffers.data(), count, kLength, r);
    for (int k = 0; k < count; ++k) {
      ASSERT_TRUE(sameBits(a[k].data(), b[k].data(), 2 * kLength)) << W << " lanes, stereo, count " << count << " blocker " << k;
      ASSERT_EQ(std::memcmp(&many[k], &alone[k], sizeof alone[k]), 0) << W << " lanes, stereo state " << k;
    }
    dcBlockStereo<W>(many[0], a[0].data(), kLength, r);
    dcBlockStereo<1>(alone[0], b[0].data(), kLength, r);
    ASSERT_TRUE(sameBits(a[0].data(), b[0].data(), 2 * kLength)) << W << " lanes, one stereo blocker";
  }
}

// Every shaper mode in stereo form at W lanes against its mono form at one lane on each side,
// over blocks of several lengths (the filter modes run both sides as a pair of lanes), with
// inputs that take the bit crusher's rounding beyond 2^31 and NaN through every mode.
template <int W>
void shaperStereoMatchesMonoPerSide() {
  for (int mode = 0; mode < 16; ++mode) {
    for (float drive : {50.0f, 128.0f}) {
      Shaper st{};
      shaperReset(st);
      const float p[4] = {static_cast<float>(mode), drive, 90.0f, 70.0f};
      shaperSetup(st, p, testRate);
      Shaper left = st, right = st;
      for (int n : {128, 3, 37}) {
        std::vector<float> frames(2 * n), l(n), r(n);
        for (int i = 0; i < n; ++i) {
          l[i] = frames[2 * i] = static_cast<float>(std::sin(i * 0.21)) * 0.8f;
          r[i] = frames[2 * i + 1] = static_cast<float>(std::sin(i * 0.05 + 1.0)) * 0.6f;
        }
        if (n == 37) {
          l[5] = frames[10] = NAN;
          r[9] = frames[19] = 4e9f;
          l[11] = frames[22] = -9e8f;
          r[12] = frames[25] = -0.0f;
        }
        shaperRenderStereo<W>(st, frames.data(), n);
        shaperRenderMono<1>(left, l.data(), n);
        shaperRenderMono<1>(right, r.data(), n);
        for (int i = 0; i < n; ++i) {
          ASSERT_TRUE(sameBits(&frames[2 * i], &l[i], 1)) << W << " lanes, mode " << mode << " frame " << i;
          ASSERT_TRUE(sameBits(&frames[2 * i + 1], &r[i], 1)) << W << " lanes, mode " << mode << " frame " << i;
        }
        ASSERT_EQ(std::memcmp(&st.filterLeft.low, &left.filterLeft.low, sizeof(float) * 7), 0) << mode;
        ASSERT_EQ(std::memcmp(&st.filterRight.low, &right.filterLeft.low, sizeof(float) * 7), 0) << mode;
        ASSERT_EQ(st.heldLeft, left.heldLeft);
      }
      // The mono form at W lanes.
      Shaper mono = st, one = st;
      std::vector<float> x(101), y(101);
      for (int i = 0; i < 101; ++i) x[i] = y[i] = (i % 13) * 0.2f - 1.1f;
      x[7] = y[7] = 3e9f;
      shaperRenderMono<W>(mono, x.data(), 101);
      shaperRenderMono<1>(one, y.data(), 101);
      ASSERT_TRUE(sameBits(x.data(), y.data(), 101)) << W << " lanes, mono mode " << mode;
    }
  }
}

// Group sizes around the lane blocks' edges, up to all 37 voices of the case at once.
inline constexpr int kGroupSizes[] = {1, 2, 3, 5, 8, 9, 13, 16, 17, 32, 37};

// Voices side by side (voiceRenderMany, then voiceMixOut) against each voice rendered alone
// at one lane: every routing, filter types of both families, each shaper mode, several
// blocks with the parameters moving between them, in groups of groupSize voices (small
// groups have passes with no filter in them, or none at all) and block lengths that are not
// a multiple of the width or shorter than it.
template <int W>
void voicesMatchOneByOne(int groupSize) {
  static EngineState engine;
  std::memset(&engine, 0, sizeof engine);
  for (int i = 0; i < 2 * kMaxBlock; ++i) {
    engine.auxBus1[i] = (i % 37) * 0.01f - 0.18f;
    engine.auxBus2[i] = (i % 23) * 0.01f - 0.11f;
  }
  const float* const aux[2] = {engine.auxBus1, engine.auxBus2};
  constexpr int kCount = 37;
  static Voice many[kCount], alone[kCount];
  static float work[kCount][kMaxBlock], aloneWork[kMaxBlock];
  static float manyFrames[kCount][2 * kMaxBlock], aloneFrames[kCount][2 * kMaxBlock];
  Voice* group[kCount];
  float* buffers[kCount];
  auto params = [](int k, int block, float* p) {
    for (int i = 0; i < kVoiceParams; ++i) p[i] = 64.0f;
    for (int o = 0; o < 3; ++o) {
      p[2 + 6 * o] = static_cast<float>((k + 3 * o) % 8);
      p[3 + 6 * o] = static_cast<float>((k + o) % 3 == 0);
      p[4 + 6 * o] = 64.0f + 5.0f * o;
      p[7 + 6 * o] = 90.0f;
    }
    p[0] = static_cast<float>((17 * k) % 129);
    p[20] = static_cast<float>(k % 8);
    p[21] = 60.0f + k + 3.0f * block;
    p[22] = static_cast<float>((11 * k) % 128);
    p[23] = static_cast<float>((k / 3) % 8);
    p[24] = 80.0f - k;
    p[25] = static_cast<float>((7 * k) % 128);
    p[26] = static_cast<float>(k % 3);
    p[27] = static_cast<float>((13 * k) % 128);
    p[28] = static_cast<float>(k % 12);
    p[29] = 40.0f + k;
  };
  for (int k = 0; k < kCount; ++k) {
    Voice& v = many[k];
    v = Voice{};
    v.note = 40 + k;
    voiceReset(v, 0, 0);
    v.gain = 0.01f * k;
    v.gainStep = 0.0001f * (k % 5);
    alone[k] = v;
    group[k] = &many[k];
    buffers[k] = work[k];
  }
  const int lengths[] = {128, 77, 5, 128, 8};
  for (int block = 0; block < 5; ++block) {
    const int n = lengths[block];
    for (int k = 0; k < kCount; ++k) {
      float p[kVoiceParams];
      params(k, block, p);
      voiceSetup(many[k], p, testRate);
      voiceSetup(alone[k], p, testRate);
      for (int i = 0; i < 2 * n; ++i) manyFrames[k][i] = aloneFrames[k][i] = 0.001f * i;
      Voice* one[1] = {&alone[k]};
      float* oneWork[1] = {aloneWork};
      voiceRenderMany<1>(one, oneWork, 1, n, testRate, aux);
      voiceMixOut<1>(alone[k], aloneWork, aloneFrames[k], n);
    }
    for (int first = 0; first < kCount; first += groupSize) {
      const int size = kCount - first < groupSize ? kCount - first : groupSize;
      voiceRenderMany<W>(group + first, buffers + first, size, n, testRate, aux);
    }
    for (int k = 0; k < kCount; ++k) {
      voiceMixOut<W>(many[k], work[k], manyFrames[k], n);
      ASSERT_TRUE(sameBits(manyFrames[k], aloneFrames[k], 2 * n))
          << W << " lanes, groups of " << groupSize << ", voice " << k << " block " << block;
      ASSERT_EQ(std::memcmp(&many[k], &alone[k], sizeof(Voice)), 0)
          << W << " lanes, groups of " << groupSize << ", state of voice " << k;
    }
  }
}

}  // namespace voice_lanes_cases
