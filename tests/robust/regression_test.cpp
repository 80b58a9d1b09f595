// Faults found with extreme content and fuzzing, each pinned by the smallest input that showed it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "robust/robust_support.h"
#include "synth/engine.h"
#include "synth/voice/filter.h"
#include "tests/support/native_width.h"
#include "tests/synth/rate_support.h"

namespace {

// Beyond 2*sqrt(3) the four-pole filter's cubic clip amplifies instead of clipping; a loud input or
// a high resonance used to drive it to infinity within a few samples (three full-level oscillators
// are enough). The
// filters run alone and side by side in vector lanes, which must agree bit for bit.
TEST(Regression, FourPoleFilterStaysBoundedOnLoudInput) {
  static EngineState state;
  engineInit(state, nullptr, 44100);
  struct Input {
    float type, cutoff, resonance, amplitude;
  };
  const Input inputs[] = {{6, 127, 127, 2.4f}, {7, 127, 127, 3}, {6, 127, 128, 3}, {6, 127, 64, 6},
                          {7, 0, 128, 10},     {6, 64, 0, 10},   {6, 0, 0, 100}};
  constexpr int kCount = sizeof inputs / sizeof inputs[0];
  Filter alone[kCount], lanes[kCount];
  Filter* lanePointers[kCount];
  static float aloneBuffers[kCount][128], laneBuffers[kCount][128];
  const float* laneIn[kCount];
  float* laneOut[kCount];
  float peak[kCount] = {};
  for (int k = 0; k < kCount; ++k) {
    filterClear(alone[k]);
    const float p[3] = {inputs[k].type, inputs[k].cutoff, inputs[k].resonance};
    filterSetup(alone[k], p, testRate);
    lanes[k] = alone[k];
    lanePointers[k] = &lanes[k];
    laneIn[k] = laneOut[k] = laneBuffers[k];
  }
  for (int block = 0; block < 100; ++block) {
    for (int k = 0; k < kCount; ++k) {
      for (int i = 0; i < 128; ++i)
        aloneBuffers[k][i] = ((block * 128 + i) / 50) % 2 ? inputs[k].amplitude : -inputs[k].amplitude;
      std::memcpy(laneBuffers[k], aloneBuffers[k], sizeof laneBuffers[k]);
      filterRender(alone[k], aloneBuffers[k], aloneBuffers[k], 128);
    }
    filterRenderMany(lanePointers, laneIn, laneOut, kCount, 128);
    for (int k = 0; k < kCount; ++k) {
      ASSERT_EQ(std::memcmp(aloneBuffers[k], laneBuffers[k], sizeof laneBuffers[k]), 0) << "input " << k;
      for (float y : aloneBuffers[k]) peak[k] = std::isfinite(y) ? std::fmax(peak[k], std::fabs(y)) : INFINITY;
    }
  }
  for (int k = 0; k < kCount; ++k) {
    const Input& in = inputs[k];
    // The low-pass output is the clip's, at most 2*sqrt(3); the high-pass adds the input.
    const float limit = in.type == 6 ? 3.47f : in.amplitude + 3.47f;
    EXPECT_LE(peak[k], limit) << "type " << in.type << " cutoff " << in.cutoff << " resonance " << in.resonance
                              << " amplitude " << in.amplitude;
  }
}

// A raw byte above 128 only comes from an image made elsewhere; the loader turns it away, naming
// the parameter, since such bytes drive the recursive units to infinity. 128 itself is valid.
TEST(Regression, LoaderRejectsParameterBytesAbove128) {
  struct Byte {
    bool isSetting;
    const char* name;
    uint8_t value;
    bool accepted;
  };
  const Byte bytes[] = {
      {false, "pan", 129, false},           {false, "osc1.color", 255, false},
      {false, "filter1.cutoff", 200, false}, {false, "filter2.resonance", 129, false},
      {false, "shaper.mode", 200, false},   {false, "fx.delay.feedback", 255, false},
      {false, "fx.comp.lookahead", 255, false}, {false, "filter1.resonance", 128, true},
      {true, "reverb.brightness", 255, false}, {true, "tone.highpass", 129, false},
      {true, "delay.feedback", 128, true},
  };
  for (const Byte& b : bytes) {
    PatchDef p = neutralPatch(0);
    std::vector<uint8_t> settings = settingsDefaults();
    if (b.isSetting)
      settings[size_t(setting(b.name))] = b.value;
    else
      p.params[param(b.name)] = b.value;
    std::vector<uint8_t> image = songWrite(chordSong({p}, settings, {0}));
    std::string error;
    EXPECT_EQ(checkSongImage(image.data(), image.size(), "raw.img", error), b.accepted) << b.name << " " << error;
    if (!b.accepted) {
      EXPECT_NE(error.find(b.name), std::string::npos) << error;
      EXPECT_NE(error.find("above 128"), std::string::npos) << error;
    }
  }
}


// Below 44100 Hz the rate ratio lifted the master reverb's damping past 1 (its combs' loop gain
// past one): the fixture song reached 1e9 at 32000 Hz and infinity at 22050 Hz and below. At every
// rate the engine accepts it must sound about as loud as at 44100 Hz, where it peaks near 1.7.
TEST(Regression, FixtureSongStaysSaneAtLowSampleRates) {
  static std::vector<uint8_t> image;
  std::ifstream in(std::string(BW_SOURCE_DIR) + "/songs/fixtures/fixture.img", std::ios::binary);
  image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_FALSE(image.empty());
  for (int32_t rate : {4000, 8000, 11025, 16000, 22050, 32000}) {
    std::string error;
    ASSERT_TRUE(checkSongImage(image.data(), image.size(), "fixture.img", error, rate)) << error;
    playerLoad(image.data(), rate);
    playerStart(0);
    static float buffer[2 * 1024];
    float peak = 0.0f;
    for (int32_t done = 0; done < 4 * rate; done += 1024) {
      playerRender(buffer, 1024, 0);
      for (float x : buffer) peak = std::isfinite(x) ? std::fmax(peak, std::fabs(x)) : INFINITY;
    }
    EXPECT_LE(peak, 4.0f) << rate << " Hz";
    playerStop();
  }
}

// A delay at feedback +1 or -1 is a lossless loop: with the channels chained through the aux
// buses, each loop sums the growing output of the one before, and a song with every channel
// effect at 128 grew without bound (1e7 after ten seconds, 8e13 after thirty, on towards
// infinity). The lossless loops hold what they store within 2^20, so such a song settles.
TEST(Regression, LosslessDelayLoopsChainedThroughTheAuxBusesStaySettled) {
  for (uint8_t feedback : {uint8_t(128), uint8_t(0)}) {
    PatchDef p = neutralPatch(0);
    p.params[param("osc1.waveform")] = 6;  // takes aux bus 1 back in
    p.params[param("osc2.waveform")] = 2;
    p.params[param("osc1.level")] = p.params[param("osc2.level")] = 128;
    for (int i = kVoiceParams; i < kPatchParams; ++i) p.params[i] = 128;
    p.params[param("fx.delay.feedback")] = feedback;
    SongSource s = chordSong({p}, settingsDefaults(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {36, 60});
    // Hold the notes for 30 seconds.
    for (ChannelSource& c : s.channels)
      for (auto& n : c.notes)
        if (n.tick == 256) n.tick = 7680;
    s.songLength = 7700;
    RenderStats stats = playSong(s, 30.0);
    EXPECT_EQ(stats.nonFinite, 0u) << int(feedback);
    EXPECT_LE(stats.peak, 1e9f) << int(feedback);
  }
}

}  // namespace
