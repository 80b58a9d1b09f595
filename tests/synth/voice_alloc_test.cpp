// Voice stealing, note start reset modes and the evaluation at note-on.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "synth/voice_alloc.h"
#include "tests/synth/rate_support.h"

namespace {

TestPatch limited(uint8_t limit) {
  TestPatch p;
  p.voiceLimit = limit;
  return p;
}

TEST(VoiceAllocTest, ChannelAtItsLimitStealsItsOwnOldest) {
  TestEngine e({limited(4)});
  e.events({0x90, 60, 100, 61, 100, 62, 100, 63, 100});
  e.events({0x90, 64, 100});
  EXPECT_EQ(e.voicesOn(0), 4);  // free voices are not considered
  EXPECT_EQ(e->voices[0].note, 64);
  EXPECT_EQ(e->voiceStamp[0], 4u);
  // A released voice of the channel goes first, even when younger.
  e.events({0x80, 62, 0, 0x90, 65, 100});
  EXPECT_EQ(e->voices[2].note, 65);
  EXPECT_EQ(e->voiceChannel[4], -1);
}

TEST(VoiceAllocTest, LimitOneTakesOverTheSingleVoice) {
  TestEngine e({limited(1), limited(0)});
  e.events({0x90, 60, 100, 0x90, 62, 100});
  EXPECT_EQ(e.voicesOn(0), 1);
  EXPECT_EQ(e->voices[0].note, 62);
  // A limit of 0 acts as 1.
  e.events({0xC1, 1, 0x91, 60, 100, 61, 100});
  EXPECT_EQ(e.voicesOn(1), 1);
  EXPECT_EQ(e->voices[1].note, 61);
}

TEST(VoiceAllocTest, FullPoolStealsReleasedBeforeHeld) {
  TestEngine e({TestPatch{}});
  std::vector<uint8_t> notes;
  for (int i = 0; i < 64; ++i) notes.insert(notes.end(), {static_cast<uint8_t>(0x90 | (i & 3)), static_cast<uint8_t>(i), 100});
  e.events(notes);
  EXPECT_EQ(e.voicesOn(0) + e.voicesOn(1) + e.voicesOn(2) + e.voicesOn(3), 64);
  // All held: the oldest voice of any channel.
  e.events({0x95, 100, 100});
  EXPECT_EQ(e->voiceChannel[0], 5);
  // Voices 10 and 20 released: the older released one goes before any older held voice.
  e.events({0x82, 10, 0, 0x80, 20, 0, 0x95, 101, 100});
  EXPECT_EQ(e->voiceChannel[10], 5);
  EXPECT_EQ(e->voices[10].note, 101);
  e.events({0x95, 102, 100});
  EXPECT_EQ(e->voices[20].note, 102);
  e.events({0x95, 103, 100});
  EXPECT_EQ(e->voices[1].note, 103);
  EXPECT_EQ(e->channelLastVoice[5], 1);
}

TEST(VoiceAllocTest, NoteStartResetModes) {
  TestEngine e({TestPatch{}});
  Voice& v = e->voices[0];
  struct Case { int mode; bool phasesReset; bool silenced; };
  for (Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}, Case{7, true, false}}) {
    for (Oscillator& o : v.oscillators) o.phase = 12345;
    v.envelopes[0].level = 50.0f;
    v.envelopes[0].stage = Release;
    v.gain = 0.25f;
    v.gate = 0;
    v.transpose = -12.0f;
    v.resetMode = c.mode;
    voiceNoteStart(v, 60, 90, testRate);
    EXPECT_EQ(v.note, 60);
    EXPECT_EQ(v.oscillators[2].pitch, 48.0f);
    EXPECT_EQ(v.velocity, 90.0f);
    EXPECT_EQ(v.gate, 1);
    EXPECT_EQ(v.envelopes[0].stage, Attack);
    EXPECT_EQ(v.envelopes[1].stage, Attack);
    EXPECT_EQ(v.oscillators[1].phase, c.phasesReset ? 0u : 12345u) << c.mode;
    EXPECT_EQ(v.envelopes[0].level, c.silenced ? 0.0f : 50.0f) << c.mode;
    EXPECT_EQ(v.gain, c.silenced ? 0.0f : 0.25f) << c.mode;
  }
}

TEST(VoiceAllocTest, NoteOnEvaluatesWithThePreviousNote) {
  TestPatch p;
  p.params[5] = 64;
  p.mod(12, 96, 5);  // key onto oscillator 1 detune, factor 0.5
  TestEngine e({p});
  e.events({0x90, 60, 100});
  EXPECT_EQ(e->voiceParams[0][5], 16.0f);  // note 0 of the fresh voice: (0 - 48) * 2 * 0.5 = -48
  float out[2 * 128];
  engineRender(*e, out, 128, nullptr, 0);
  EXPECT_EQ(e->voiceParams[0][5], 76.0f);  // the control step reads note 60
}

}  // namespace
