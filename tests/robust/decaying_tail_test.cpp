// A long decaying tail: voices fading out through resonant filters, channel delays with feedback,
// compressors, reverb and the master delay never leave a subnormal number in any state.
#include <gtest/gtest.h>

#include "robust/robust_support.h"
#include "synth/engine.h"

namespace {

TEST(DecayingTail, NoStateBecomesSubnormal) {
  std::vector<PatchDef> patches;
  for (int i = 0; i < 4; ++i) {
    PatchDef p = neutralPatch(i);
    p.params[param("osc1.waveform")] = 2;
    p.params[param("osc2.waveform")] = 4;
    p.params[param("osc3.waveform")] = 3;
    for (const char* level : {"osc1.level", "osc2.level", "osc3.level"}) p.params[param(level)] = 127;
    p.params[param("filter1.type")] = uint8_t(1 + i);
    p.params[param("filter1.resonance")] = 100;
    p.params[param("filter2.type")] = uint8_t(6 + i % 2);
    p.params[param("filter.routing")] = uint8_t(1 + i % 2);
    p.params[param("shaper.mode")] = uint8_t(5 + i);
    p.params[param("env1.release")] = 110;  // fades over about half a minute
    p.params[param("fx.reverbSend")] = p.params[param("fx.delaySend")] = 127;
    p.params[param("fx.delay.mix")] = 100;
    p.params[param("fx.delay.feedback")] = 120;
    p.params[param("fx.delay.timeLeft")] = 50;
    p.params[param("fx.bassBoost")] = 100;
    p.params[param("fx.shaper.mode")] = uint8_t(5 + i);
    p.params[param("fx.comp.detector")] = uint8_t(i % 3);
    p.params[param("fx.comp.stereo")] = uint8_t(i / 2);
    patches.push_back(p);
  }
  std::vector<uint8_t> settings = settingsDefaults();
  settings[size_t(setting("delay.mix"))] = 100;
  settings[size_t(setting("delay.feedback"))] = 110;
  settings[size_t(setting("delay.timeLeft"))] = 2;  // short lines: the echoes die within seconds
  settings[size_t(setting("delay.timeRight"))] = 3;
  settings[size_t(setting("tone.lowpass"))] = 0;  // the slowest tone filter
  settings[size_t(setting("comp.detector"))] = 2;
  static std::vector<uint8_t> image;
  image = songWrite(chordSong(patches, settings, {0, 1, 2, 3, 4, 5, 6, 7}));
  std::string error;
  ASSERT_TRUE(checkSongImage(image.data(), image.size(), "tail.img", error)) << error;
  playerLoad(image.data(), 44100);
  playerStart(0);
  static float buffer[2 * 4410];
  for (int step = 0; step < 400; ++step) {  // 40 seconds, looked at every tenth of a second
    playerRender(buffer, 4410, 0);
    std::vector<std::string> found = subnormalStates(gPlayer.engine);
    ASSERT_TRUE(found.empty()) << "after " << (step + 1) * 100 << " ms: " << found.front();
  }
  int32_t counts[17];
  engineGetVoiceCounts(gPlayer.engine, counts);
  EXPECT_EQ(counts[16], 0) << "the voices have not faded out";
  playerStop();
}

}  // namespace
