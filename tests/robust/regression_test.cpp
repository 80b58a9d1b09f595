// Faults found with extreme content and fuzzing, each pinned by the smallest input that showed it.
#include <gtest/gtest.h>

#include <cmath>

#include "robust/robust_support.h"
#include "synth/engine.h"
#include "synth/voice/filter.h"

namespace {

// The four-pole filter's cubic clip inverts beyond sqrt(6); a loud input or a high resonance used
// to drive it to infinity within a few samples (three full-level oscillators are enough).
TEST(Regression, FourPoleFilterStaysBoundedOnLoudInput) {
  static EngineState state;
  engineInit(state, nullptr, 44100);
  struct Input {
    float type, cutoff, resonance, amplitude;
  };
  const Input inputs[] = {{6, 127, 127, 2.4f}, {7, 127, 127, 3}, {6, 127, 128, 3}, {6, 127, 64, 6},
                          {7, 0, 128, 10},     {6, 64, 0, 10},   {6, 0, 0, 100}};
  for (const Input& in : inputs) {
    Filter f{};
    filterClear(f);
    const float p[3] = {in.type, in.cutoff, in.resonance};
    filterSetup(f, p);
    float buffer[128];
    float peak = 0.0f;
    for (int block = 0; block < 100; ++block) {
      for (int i = 0; i < 128; ++i) buffer[i] = ((block * 128 + i) / 50) % 2 ? in.amplitude : -in.amplitude;
      filterRender(f, buffer, buffer, 128);
      for (float y : buffer) peak = std::isfinite(y) ? std::fmax(peak, std::fabs(y)) : INFINITY;
    }
    // The low-pass output is the clip's, at most 0.943; the high-pass adds the input.
    const float limit = in.type == 6 ? 0.95f : in.amplitude + 0.95f;
    EXPECT_LE(peak, limit) << "type " << in.type << " cutoff " << in.cutoff << " resonance " << in.resonance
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

}  // namespace
