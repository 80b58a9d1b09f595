// Extreme but valid content: every parameter at its ends, all waveforms, filters at full
// resonance, every shaper mode, feedback at +-1, all voices busy, every effect at its limits.
// The output must stay finite and within kSaneBound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "robust/robust_support.h"
#include "synth/engine.h"

namespace {

// Renders short, loud songs built from extreme settings and checks that the samples stay finite
// and the peak stays within a bound. A Case holds what chordSong needs to build a song: patches,
// master settings and channels. Most tests start from voiceCase, which makes one loud patch and
// lets a lambda push chosen parameters to their ends, then hand the Case to expectSane, which
// plays and judges it. The tests of aux buses and master stages fill a Case themselves, and the
// voice stealing test calls playSong directly because it edits the notes first.
struct Case {
  std::string name;
  std::vector<PatchDef> patches;
  std::vector<uint8_t> settings;
  // Cases that name no channels play on channel 0 alone; the aux bus test lists all sixteen.
  std::vector<int> channels = {0};
};

// Renders the case and checks its statistics. The ASSERT leaves only this function, so after a
// song fails to load, the caller's loop still goes on to its remaining cases. The case name is in
// each message because many cases share these same lines.
void expectSane(const Case& c, double seconds = 2.0, int32_t rate = 44100) {
  std::string error;
  RenderStats s = playSong(chordSong(c.patches, c.settings, c.channels), seconds, &error, rate);
  ASSERT_TRUE(error.empty()) << c.name << ": " << error;
  EXPECT_EQ(s.nonFinite, 0u) << c.name << ": first at frame " << s.firstBad;
  EXPECT_LE(s.peak, kSaneBound) << c.name;
  // Setting the environment variable to anything prints the peak of each case that loaded, which
  // shows how much room is left below kSaneBound. Peaks over the bound are printed too, since the
  // EXPECT checks above do not return.
  if (std::getenv("BW_ROBUST_PEAKS")) std::printf("%-48s peak %g\n", c.name.c_str(), double(s.peak));
}

// Three loud oscillators under the given change; the channel chain and the master stay neutral.
Case voiceCase(const std::string& name, const std::function<void(PatchDef&)>& change) {
  // These values are only a starting point. The change runs last and may overwrite any of them,
  // levels included, so a lambda that fills all of params also discards the loud oscillators set
  // here.
  PatchDef p = neutralPatch(0);
  p.params[param("osc1.waveform")] = 2;
  p.params[param("osc2.waveform")] = 1;
  p.params[param("osc3.waveform")] = 2;
  for (const char* level : {"osc1.level", "osc2.level", "osc3.level"}) p.params[param(level)] = 127;
  p.params[param("osc3.color")] = 20;
  // The voice limit is a field of its own outside params, so it stays 8 even in the cases that
  // overwrite every parameter.
  p.voiceLimit = 8;
  change(p);
  return Case{name, {p}, settingsDefaults()};
}

// Five cases: all parameters at 0, 127 and 128, then the voice parameters alone at 128, 0 and 127
// with the effects left neutral, which makes six songs in all. The separate voice cases show
// whether a failure comes from the voice or from the effects behind it.
TEST(ExtremeContent, EveryParameterAtItsEnds) {
  std::vector<Case> cases;
  for (uint8_t v : {uint8_t(0), uint8_t(127)}) {
    cases.push_back(voiceCase("every parameter " + std::to_string(v), [v](PatchDef& p) {
      for (uint8_t& b : p.params) b = v;
    }));
  }
  // 128 is reached only through modulation; every parameter gets there at once.
  cases.push_back(voiceCase("every parameter 128", [](PatchDef& p) {
    // The stored values go to 127 first, and toTop then takes each parameter the last step to 128.
    for (uint8_t& b : p.params) b = 127;
    for (int i = 0; i < kPatchParams; ++i) toTop(p, i);
  }));
  cases.push_back(voiceCase("voice parameters 128, effects neutral", [](PatchDef& p) {
    // Voice parameters fill the indices below kVoiceParams and channel effects the rest up to
    // kPatchParams. This loop and the one in ChannelEffectsAtTheirLimits rely on that split.
    for (int i = 0; i < kVoiceParams; ++i) {
      p.params[i] = 127;
      toTop(p, i);
    }
  }));
  for (uint8_t v : {uint8_t(0), uint8_t(127)})
    cases.push_back(voiceCase("voice parameters " + std::to_string(v) + ", effects neutral", [v](PatchDef& p) {
      for (int i = 0; i < kVoiceParams; ++i) p.params[i] = v;
    }));
  for (const Case& c : cases) expectSane(c);
}

// Runs 8 waveforms by 2 ring states by 3 colors, 48 songs, so each is rendered for one second
// instead of two.
TEST(ExtremeContent, WaveformsRingAndColor) {
  for (uint8_t wave = 0; wave < 8; ++wave)
    for (uint8_t ring : {0, 1})
      for (uint8_t color : {uint8_t(0), uint8_t(64), uint8_t(127)})
        expectSane(voiceCase("waveform " + std::to_string(wave) + " ring " + std::to_string(ring) + " color " +
                                 std::to_string(color),
                             [=](PatchDef& p) {
                               // Writes by index, not by name: the oscillators' parameters are six
                               // apart, so for o = 2 the four writes land on 14, 15, 18 and 16. A
                               // change to the parameter order would silently redirect them.
                               for (int o = 0; o < 3; ++o) {
                                 // The three oscillators take neighbouring waveforms, wrapped to
                                 // 0..7 by the mask. With wave = 7 they get 7, 0 and 1, so each
                                 // waveform is heard in each oscillator over the whole test.
                                 p.params[2 + 6 * o] = uint8_t((wave + o) & 7);
                                 p.params[3 + 6 * o] = ring;
                                 p.params[6 + 6 * o] = color;
                                 p.params[4 + 6 * o] = o == 2 ? 127 : 0;  // transposes at both ends
                               }
                               p.params[param("osc2.detune")] = 127;
                             }),
                   1.0);
}

// Covers 8 types, 2 cutoffs, 2 resonances and 3 routings, 96 songs of one second.
TEST(ExtremeContent, FiltersAtFullResonance) {
  for (uint8_t type = 0; type < 8; ++type)
    for (uint8_t cutoff : {uint8_t(0), uint8_t(127)})
      for (bool top : {false, true})
        for (uint8_t routing : {0, 1, 2})
          expectSane(voiceCase("filter " + std::to_string(type) + " cutoff " + std::to_string(cutoff) +
                                   (top ? " resonance 128" : " resonance 127") + " routing " + std::to_string(routing),
                               [=](PatchDef& p) {
                                 p.params[param("filter1.type")] = type;
                                 // The second filter runs through the types backwards, so type 0
                                 // is paired with 7 and type 3 with 4. Both filters meet all eight
                                 // types without the 64 songs that full pairing would need per
                                 // setting.
                                 p.params[param("filter2.type")] = uint8_t(7 - type);
                                 p.params[param("filter1.cutoff")] = cutoff;
                                 p.params[param("filter2.cutoff")] = cutoff;
                                 p.params[param("filter1.resonance")] = 127;
                                 p.params[param("filter2.resonance")] = 127;
                                 p.params[param("filter.routing")] = routing;
                                 // Routing 2 is tested with the balance at its end, the other two
                                 // routings with it in the middle.
                                 p.params[param("filter.balance")] = routing == 2 ? 0 : 64;
                                 if (top) {
                                   toTop(p, param("filter1.resonance"));
                                   toTop(p, param("filter2.resonance"));
                                 }
                               }),
                     1.0);
}

// Runs 16 modes with 2 drives and 2 values, 64 songs of one second, exercising the voice shaper
// and the channel shaper together.
TEST(ExtremeContent, ShaperModes) {
  for (uint8_t mode = 0; mode < 16; ++mode)
    for (uint8_t drive : {uint8_t(0), uint8_t(127)})
      for (uint8_t value : {uint8_t(0), uint8_t(127)})
        expectSane(voiceCase("shaper " + std::to_string(mode) + " drive " + std::to_string(drive) + " values " +
                                 std::to_string(value),
                             [=](PatchDef& p) {
                               p.params[param("shaper.mode")] = mode;
                               p.params[param("shaper.drive")] = drive;
                               p.params[param("shaper.value1")] = value;
                               // The voice shaper gets its two values at opposite ends, while the
                               // channel shaper below gets both at the same end.
                               p.params[param("shaper.value2")] = uint8_t(127 - value);
                               // The channel shaper counts down as the voice shaper counts up:
                               // mode 0 here feeds mode 15 there, so both pass through all
                               // sixteen.
                               p.params[param("fx.shaper.mode")] = uint8_t(15 - mode);
                               p.params[param("fx.shaper.drive")] = drive;
                               p.params[param("fx.shaper.value1")] = value;
                               p.params[param("fx.shaper.value2")] = value;
                             }),
                   1.0);
}

TEST(ExtremeContent, EnvelopesAndLfosAtTheirEnds) {
  for (uint8_t v : {uint8_t(0), uint8_t(127)})
    expectSane(voiceCase("envelopes and LFOs " + std::to_string(v), [v](PatchDef& p) {
      // Relies on the envelope and LFO parameters lying side by side, from env1.attack to
      // lfo2.amplify inclusive. The two assignments after the loop must stay after it, or the pass
      // with v = 0 would reset them to 0.
      for (int i = param("env1.attack"); i <= param("lfo2.amplify"); ++i) p.params[i] = v;
      p.params[param("env1.sustainTime")] = 127;  // swells while held
      p.params[param("env1.amplify")] = 127;
      // Fast LFOs and the second envelope sweep pitch, cutoff and pan by their full range.
      p.mods.push_back({10, 127, uint8_t(param("transpose"))});
      p.mods.push_back({11, 0, uint8_t(param("filter1.cutoff"))});
      p.mods.push_back({9, 127, uint8_t(param("pan"))});
      p.mods.push_back({12, 127, uint8_t(param("osc1.transpose"))});
    }));
}

// Channel effect parameters all at one end (or at 128), the voice as in voiceCase.
TEST(ExtremeContent, ChannelEffectsAtTheirLimits) {
  std::vector<Case> cases;
  for (int v : {0, 127, 128})
    cases.push_back(voiceCase("channel effects " + std::to_string(v), [v](PatchDef& p) {
      for (int i = kVoiceParams; i < kPatchParams; ++i) {
        // A stored parameter goes no higher than 127 here, so the 128 case stores 127 and leaves
        // the last step to toTop.
        p.params[i] = uint8_t(v == 128 ? 127 : v);
        if (v == 128) toTop(p, i);
      }
    }));
  // Delay feedback at -1 and +1 (only modulation reaches +1), long and short, swept and still.
  for (int feedback : {0, 128})
    for (uint8_t time : {uint8_t(0), uint8_t(127)})
      for (uint8_t depth : {uint8_t(0), uint8_t(127)})
        cases.push_back(voiceCase("channel delay feedback " + std::to_string(feedback) + " time " +
                                      std::to_string(time) + " depth " + std::to_string(depth),
                                  [=](PatchDef& p) {
                                    p.params[param("fx.delay.mix")] = 127;
                                    // The ends given above fit (v - 64) / 64: 0 gives -1, 127
                                    // gives about 0.98, and only 128 gives exactly +1, hence the
                                    // toTop call below.
                                    p.params[param("fx.delay.feedback")] = uint8_t(feedback == 128 ? 127 : 0);
                                    if (feedback == 128) toTop(p, param("fx.delay.feedback"));
                                    p.params[param("fx.delay.timeLeft")] = time;
                                    // The two sides take opposite ends, so each song has one short
                                    // and one long delay line at once.
                                    p.params[param("fx.delay.timeRight")] = uint8_t(127 - time);
                                    p.params[param("fx.delay.lfoRate")] = 127;
                                    p.params[param("fx.delay.lfoDepth")] = depth;
                                  }));
  // Every compressor mode, at the lowest threshold with the full make-up gain.
  for (uint8_t detector : {0, 1, 2})
    for (uint8_t stereo : {0, 1, 2})
      for (uint8_t autoGain : {0, 1})
        cases.push_back(voiceCase("channel compressor " + std::to_string(detector) + "/" + std::to_string(stereo) +
                                      " auto gain " + std::to_string(autoGain),
                                  [=](PatchDef& p) {
                                    p.params[param("fx.comp.detector")] = detector;
                                    p.params[param("fx.comp.stereo")] = stereo;
                                    p.params[param("fx.comp.autoGain")] = autoGain;
                                    p.params[param("fx.comp.lookahead")] = 127;
                                    toTop(p, param("fx.comp.lookahead"));
                                    p.params[param("fx.comp.threshold")] = 0;
                                    p.params[param("fx.comp.ratio")] = 127;
                                    p.params[param("fx.comp.attack")] = 0;
                                    p.params[param("fx.comp.release")] = 127;
                                    p.params[param("fx.comp.gain")] = 127;
                                    p.params[param("fx.bassBoost")] = 127;
                                  }));
  // Plays 29 songs: 3 with all effects at one value, 8 of the delay and 18 of the compressor.
  for (const Case& c : cases) expectSane(c);
}

// Sends and returns through the aux buses along all sixteen channels, every channel full.
TEST(ExtremeContent, AuxBusesThroughEveryChannel) {
  std::vector<PatchDef> patches;
  for (int i = 0; i < 2; ++i) {
    PatchDef p = neutralPatch(i);
    p.params[param("osc1.waveform")] = uint8_t(i ? 6 : 2);  // the second takes aux bus 1 back in
    p.params[param("osc2.waveform")] = uint8_t(i ? 7 : 4);
    p.params[param("osc1.level")] = p.params[param("osc2.level")] = 127;
    p.params[param("fx.level")] = 127;
    p.params[param("fx.aux1Send")] = p.params[param("fx.aux2Send")] = 127;
    p.params[param("fx.aux1Return")] = p.params[param("fx.aux2Return")] = 127;
    p.params[param("fx.reverbSend")] = p.params[param("fx.delaySend")] = 127;
    patches.push_back(p);
  }
  std::vector<int> channels;
  for (int c = 0; c < 16; ++c) channels.push_back(c);
  expectSane(Case{"aux chain", patches, settingsDefaults(), channels});
}

// 16 channels of five-note chords on a 64-voice limit: the pool is full and notes are stolen.
TEST(ExtremeContent, AllVoicesHeldAndStolen) {
  PatchDef p = neutralPatch(0);
  p.voiceLimit = 64;
  p.params[param("env1.release")] = 127;
  p.params[param("env1.sustainTime")] = 127;
  for (const char* level : {"osc1.level", "osc2.level", "osc3.level"}) p.params[param(level)] = 127;
  p.params[param("osc2.waveform")] = 3;
  p.params[param("osc3.waveform")] = 4;
  SongSource song = chordSong({p}, settingsDefaults(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // A run of fast repeated notes on top, each stealing the oldest voice.
  for (uint32_t t = 0; t < 256; t += 2) song.channels[15].notes.push_back({t, uint8_t(t / 2), 127});
  // The run was appended behind the chord notes, so the list is no longer in tick order. A stable
  // sort restores it and keeps chord notes ahead of run notes that share their tick.
  std::stable_sort(song.channels[15].notes.begin(), song.channels[15].notes.end(),
                   [](const NoteEntry& a, const NoteEntry& b) { return a.tick < b.tick; });
  RenderStats s = playSong(song, 2.0);
  EXPECT_EQ(s.nonFinite, 0u) << "first at frame " << s.firstBad;
  EXPECT_LE(s.peak, kSaneBound);
  int32_t counts[17];
  // Reads the engine as the song just played left it, so this must follow playSong with no other
  // song between.
  engineGetVoiceCounts(gPlayer.engine, counts);
  EXPECT_LE(counts[16], 64);
}

// The master stages at their limits: reverb, delay feedback at -1 and 0.98, tone filter, and the
// master compressor in every mode.
TEST(ExtremeContent, MasterStagesAtTheirLimits) {
  PatchDef p = neutralPatch(0);
  p.params[param("osc1.level")] = 127;
  p.params[param("osc2.waveform")] = 4;
  p.params[param("osc2.level")] = 127;
  p.params[param("fx.level")] = 127;
  p.params[param("fx.reverbSend")] = p.params[param("fx.delaySend")] = 127;
  std::vector<Case> cases;
  for (uint8_t v : {uint8_t(0), uint8_t(127), uint8_t(128)}) {
    // Master settings take 128 directly as a stored value, unlike patch parameters, which need
    // toTop for it.
    std::vector<uint8_t> s(kMasterSettings, v);
    cases.push_back(Case{"every setting " + std::to_string(v), {p}, s});
  }
  for (uint8_t feedback : {uint8_t(0), uint8_t(127)})
    for (uint8_t tone : {uint8_t(0), uint8_t(127)}) {
      std::vector<uint8_t> s = settingsDefaults();
      for (const char* r : {"reverb.decay", "reverb.brightness", "reverb.input"}) s[setting(r)] = 127;
      s[setting("reverb.highpass")] = tone;
      s[setting("delay.mix")] = 127;
      s[setting("delay.feedback")] = feedback;
      s[setting("delay.timeLeft")] = 127;
      s[setting("delay.lfoRate")] = 127;
      s[setting("delay.lfoDepth")] = 127;
      s[setting("tone.highpass")] = tone;
      // Set opposite to the high-pass value, so the pair is tested as 0 with 127 and as 127 with
      // 0.
      s[setting("tone.lowpass")] = uint8_t(127 - tone);
      cases.push_back(Case{"master delay feedback " + std::to_string(feedback) + " tone " + std::to_string(tone), {p}, s});
    }
  for (uint8_t detector : {0, 1, 2, 3})
    for (uint8_t stereo : {0, 1, 2})
      for (uint8_t autoGain : {0, 1}) {
        // Starting again from the defaults keeps each compressor case free of the extreme reverb
        // and delay settings used above.
        std::vector<uint8_t> s = settingsDefaults();
        s[setting("comp.detector")] = detector;
        s[setting("comp.stereo")] = stereo;
        s[setting("comp.autoGain")] = autoGain;
        s[setting("comp.lookahead")] = 127;
        s[setting("comp.threshold")] = 0;
        s[setting("comp.ratio")] = 127;
        s[setting("comp.attack")] = 0;
        s[setting("comp.release")] = 127;
        s[setting("comp.gain")] = 127;
        cases.push_back(Case{"master compressor " + std::to_string(detector) + "/" + std::to_string(stereo) +
                                 " auto gain " + std::to_string(autoGain),
                             {p},
                             s});
      }
  for (const Case& c : cases) expectSane(c);
}


// The units whose coefficients follow the sample rate, at their limits, at low and high rates:
// filter cutoffs and the noise filter at the top, the reverb and both delays.
TEST(ExtremeContent, RateDependentUnitsAtOtherRates) {
  Case c = voiceCase("rate-dependent units", [](PatchDef& p) {
    p.params[param("osc2.waveform")] = 4;  // noise at the top of its range
    p.params[param("osc2.transpose")] = 127;
    toTop(p, param("osc2.transpose"));
    p.params[param("filter1.type")] = 2;
    p.params[param("filter2.type")] = 6;
    p.params[param("filter.routing")] = 1;
    for (const char* top : {"filter1.cutoff", "filter2.cutoff", "filter1.resonance", "filter2.resonance"}) {
      p.params[param(top)] = 127;
      toTop(p, param(top));
    }
    p.params[param("fx.level")] = 127;
    p.params[param("fx.reverbSend")] = p.params[param("fx.delaySend")] = 127;
    p.params[param("fx.delay.mix")] = p.params[param("fx.delay.lfoRate")] = 127;
    p.params[param("fx.delay.feedback")] = 0;
  });
  for (const char* s : {"reverb.decay", "reverb.brightness", "reverb.highpass", "reverb.input", "delay.mix",
                        "delay.lfoRate", "delay.lfoDepth"})
    c.settings[size_t(setting(s))] = 128;
  // Only the name and the rate change between passes; the patch and settings are the same, so a
  // failure at one rate alone points to a coefficient that depends on it.
  for (int32_t rate : {8000, 22050, 32000, 96000}) {
    c.name = "rate-dependent units at " + std::to_string(rate) + " Hz";
    expectSane(c, 2.0, rate);
  }
}

}  // namespace
