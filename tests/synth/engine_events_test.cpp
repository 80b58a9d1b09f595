// Event-stream parsing and the channel messages.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace {

TEST(EngineEventsTest, RunningStatusCarriesAcrossStreams) {
  TestEngine e({TestPatch{}});
  e.events({0x90, 60, 100, 62, 100});
  EXPECT_EQ(e.voicesOn(0), 2);
  e.events({64, 90});  // continues the note-on status of the previous stream
  EXPECT_EQ(e.voicesOn(0), 3);
  EXPECT_EQ(e->voices[2].note, 64);
  EXPECT_EQ(e->voices[2].velocity, 90.0f);
  // Pitch bend, pressure and ordinary controllers are read past without effect.
  e.events({0xE0, 1, 2, 0xD0, 5, 0xA0, 60, 7, 0xB0, 64, 127, 0x90, 65, 100});
  EXPECT_EQ(e.voicesOn(0), 4);
  EXPECT_EQ(e->voices[3].note, 65);
}

TEST(EngineEventsTest, DataWithoutStatusAndCutMessagesStopTheParse) {
  TestEngine e({TestPatch{}});
  e.events({60, 100, 0x90, 61, 100});  // nothing stored yet: the first data byte ends it
  EXPECT_EQ(e.voicesOn(0), 0);
  e.events({0x90, 61});  // velocity missing
  EXPECT_EQ(e.voicesOn(0), 0);
  // Data after a system byte is skipped rather than read forever.
  e.events({0xF8, 1, 2, 3, 0x90, 62, 100});
  EXPECT_EQ(e.voicesOn(0), 1);
}

TEST(EngineEventsTest, NoteOffReleasesOneHeldVoice) {
  TestEngine e({TestPatch{}});
  e.events({0x91, 60, 100, 60, 100, 62, 100});
  e.events({0x91, 60, 0});  // velocity 0 is a note-off
  EXPECT_EQ(e->voices[0].gate, 0);
  EXPECT_EQ(e->voices[1].gate, 1);
  e.events({0x81, 60, 64});
  EXPECT_EQ(e->voices[1].gate, 0);
  e.events({0x81, 62, 0, 0x81, 62, 0});
  EXPECT_EQ(e->voices[2].gate, 0);
  EXPECT_EQ(e.voicesOn(1), 3);  // released voices keep sounding
  e.events({0x80, 60, 0});      // another channel's note-off finds nothing
  EXPECT_EQ(e.voicesOn(1), 3);
}

TEST(EngineEventsTest, ProgramChangeRules) {
  TestEngine e({TestPatch{}, TestPatch{}});
  e.events({0xB2, 1, 10, 0xB2, 6, 20, 0xB2, 7, 90, 0x92, 60, 100});
  e.events({0xC2, 0x80});  // masked to 0: the channel's own program
  EXPECT_EQ(e.voicesOn(2), 1);
  EXPECT_EQ(e->channelControls[2][1], 0);
  EXPECT_EQ(e->channelControls[2][6], 0);
  EXPECT_EQ(e->channelControls[2][7], 90);
  e.events({0xB2, 3, 5, 0xC2, 1});
  EXPECT_EQ(e.voicesOn(2), 0);  // freed at once, without release
  EXPECT_EQ(e->voices[0].gate, 1);
  EXPECT_EQ(e->channelControls[2][0], 1);
  EXPECT_EQ(e->channelControls[2][3], 0);
  EXPECT_EQ(e->channelControls[2][7], 90);
  int32_t programs[16];
  engineGetPrograms(*e, programs);
  EXPECT_EQ(programs[2], 1);
}

TEST(EngineEventsTest, AllSoundOffAndAllNotesOff) {
  TestEngine e({TestPatch{}});
  e.events({0x90, 60, 100, 61, 100, 0x91, 62, 100, 63, 100});
  e->voices[0].gain = 0.5f;
  e.events({0xB0, 120, 0});
  EXPECT_EQ(e.voicesOn(0), 0);
  EXPECT_EQ(e->voices[0].gain, 0.5f);  // reset leaves the gain
  EXPECT_EQ(e->voices[0].envelopes[0].stage, Idle);
  EXPECT_EQ(e.voicesOn(1), 2);
  e.events({0xB1, 123, 0});
  EXPECT_EQ(e.voicesOn(1), 2);
  EXPECT_EQ(e->voices[2].gate, 0);
  EXPECT_EQ(e->voices[3].gate, 0);
}

TEST(EngineEventsTest, ResetInMidStream) {
  TestEngine e({TestPatch{}, TestPatch{}});
  const uint8_t settings[22] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  engineLoadSettings(*e, settings);
  e.events({0xC3, 1, 0x93, 60, 100, 0xB3, 7, 5, 0xFF, 0x94, 61, 100});
  EXPECT_EQ(e->channelControls[3][0], 0);
  EXPECT_EQ(e->channelControls[3][7], 127);
  EXPECT_EQ(e.voicesOn(3), 0);
  EXPECT_EQ(e.voicesOn(4), 1);
  EXPECT_EQ(e->voiceStamp[0], 0u);
  EXPECT_EQ(e->noteCounter, 1u);
  EXPECT_EQ(e->masterSettings[5], 0.0f);
  EXPECT_EQ(e->runningStatus, 0x94);
  e.events({0xFF, 62, 100});  // after a reset no status is stored
  EXPECT_EQ(e.voicesOn(4), 0);
  EXPECT_EQ(e->runningStatus, 0);
}

TEST(EngineEventsTest, StateAfterInit) {
  TestEngine e({TestPatch{}});
  int32_t counts[17];
  engineGetVoiceCounts(*e, counts);
  for (int32_t c : counts) EXPECT_EQ(c, 0);
  e.events({0x90, 60, 100, 0x9F, 60, 100, 61, 100});
  engineGetVoiceCounts(*e, counts);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[15], 2);
  EXPECT_EQ(counts[16], 3);
  EXPECT_EQ(engineBlockLength(*e), 128);
  EXPECT_EQ(engineStateSize(), sizeof(EngineState));
  EXPECT_EQ(&engineSpeechState(*e), &e->speech);
}

}  // namespace
