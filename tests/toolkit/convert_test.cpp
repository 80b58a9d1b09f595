// MIDI to song conversion: lanes, merge order, tempo map, dropped events, programs and bank.
#include "toolkit/midi_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every channel event gets byte offset 100, which is why the expected warnings say "first at byte
// 100". d2 defaults to 0 so that messages with one data byte, such as program change and channel
// pressure, can leave it out.
MidiEvent ev(uint32_t tick, uint8_t status, uint8_t d1, uint8_t d2 = 0) {
  return MidiEvent{tick, 100, status, d1, d2, {}};
}
// A meta event has status 0xFF and keeps its type where a channel event keeps its first data byte;
// the rest travels in the payload.
MidiEvent meta(uint32_t tick, uint8_t type, std::vector<uint8_t> payload) {
  return MidiEvent{tick, 200, 0xFF, type, 0, std::move(payload)};
}
// The end tick is given apart from the events, so a test can put an event after the end of its
// track, as the tempo map test does with tick 600 against an end of 500.
MidiTrack track(std::vector<MidiEvent> events, uint32_t end) {
  MidiTrack t;
  t.events = std::move(events);
  t.endTick = end;
  t.hasEnd = true;
  return t;
}
// Each file built here has 96 ticks per quarter, the value the first test expects to find again in
// the song.
MidiFile midiOf(std::vector<MidiTrack> tracks) {
  MidiFile m;
  m.format = 1;
  m.ticksPerQuarter = 96;
  m.tracks = std::move(tracks);
  return m;
}

// Converts with default options except the drums program. The default of -1 leaves the drum
// channel's own program changes alone. The name "s.mid" is what the expected warnings and errors
// begin with.
bool convert(const MidiFile& m, SongSource& song, std::vector<std::string>& warnings,
             std::string& err, int drums = -1) {
  ConvertOptions options;
  options.drumsProgram = drums;
  return midiToSong(m, "s.mid", options, song, warnings, err);
}

// Prints a lane as "tick:note/velocity " in stored order, so one string comparison checks order as
// well as content. Each entry ends in a space, the last one too.
std::string notesText(const std::vector<NoteEntry>& notes) {
  std::string s;
  for (const NoteEntry& n : notes)
    s += std::to_string(n.tick) + ":" + std::to_string(n.note) + "/" + std::to_string(n.velocity) + " ";
  return s;
}

// Both tracks write to channel 1, and at tick 96 they collide. Entries of equal tick must stay in
// track order, because the later controller value is the one that remains in force.
TEST(Convert, LanesMergeByTickStableInFileOrder) {
  MidiFile m = midiOf({
      track({ev(0, 0xC0, 5), ev(0, 0x90, 60, 100), ev(96, 0xB0, 7, 90), ev(96, 0xB0, 1, 3),
             ev(96, 0xE0, 0, 64), ev(192, 0x80, 60, 33)},
            300),
      track({ev(0, 0x91, 40, 80), ev(96, 0xB0, 7, 91), ev(96, 0x90, 61, 70), ev(100, 0x90, 61, 0)},
            250),
  });
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  ASSERT_TRUE(convert(m, s, w, err)) << err;
  EXPECT_EQ(s.ticksPerQuarter, 96u);
  // The song lasts as long as its longest track: 300 against 250.
  EXPECT_EQ(s.songLength, 300u);
  // The note-off's release velocity of 33 is not kept: a release is stored as velocity 0, just
  // like the second track's note-on with velocity 0 at tick 100.
  EXPECT_EQ(notesText(s.channels[0].notes), "0:60/100 96:61/70 100:61/0 192:60/0 ");
  EXPECT_EQ(notesText(s.channels[1].notes), "0:40/80 ");
  ASSERT_EQ(s.channels[0].programs.size(), 1u);
  EXPECT_EQ(s.channels[0].programs[0].value, 5);
  // Controller lanes are indexed by controller number minus one, so controller 7 is in lane 6 and
  // controller 1 in lane 0.
  ASSERT_EQ(s.channels[0].controllers[6].size(), 2u);  // track 1's value first
  EXPECT_EQ(s.channels[0].controllers[6][0].value, 90);
  EXPECT_EQ(s.channels[0].controllers[6][1].value, 91);
  EXPECT_EQ(s.channels[0].controllers[0].size(), 1u);
  ASSERT_EQ(s.channels[0].pitchBends.size(), 1u);
  // Only the high data byte is checked. 64 with a low byte of 0 is the centre, so this bend raises
  // no warning and the list below stays empty.
  EXPECT_EQ(s.channels[0].pitchBends[0].high, 64);
  EXPECT_TRUE(w.empty());
}

// A release has to go before a strike of the same tick when it ends an earlier note; otherwise it
// would cut off the note just struck. A release that belongs to a strike on that very tick has to
// stay behind it, or the note would never end.
TEST(Convert, ReleasesComeBeforeStrikesWithinATick) {
  MidiFile m = midiOf({track(
      {ev(0, 0x90, 60, 100), ev(0, 0x90, 64, 100),
       // tick 96: 64 is struck again before its old note ends in file order
       ev(96, 0x90, 64, 90), ev(96, 0x90, 64, 0), ev(96, 0x90, 60, 0),
       // tick 192: a note that starts and ends on the same tick keeps its order
       ev(192, 0x90, 70, 80), ev(192, 0x80, 70, 0), ev(192, 0x80, 64, 0)},
      192)});
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  ASSERT_TRUE(convert(m, s, w, err)) << err;
  // At tick 96 the release of 64 ends the note from tick 0, so both releases move ahead of the new
  // strike. At tick 192 the release of 64 moves to the front, but 70 was not sounding before, so
  // its strike and release keep their order.
  EXPECT_EQ(notesText(s.channels[0].notes),
            "0:60/100 0:64/100 96:64/0 96:60/0 96:64/90 192:64/0 192:70/80 192:70/0 ");
}

// The tempo bytes are big-endian: 07 A1 20 is 500000 and 0F 42 40 is 1000000 microseconds per
// quarter. The second byte of a time signature is a power of two, so 3 means a denominator of 8.
// The key signature with 9 sharps is malformed, since 7 is the most there can be; the one with 2
// is well formed but still dropped.
TEST(Convert, TempoMapFromAllTracksAndDroppedEvents) {
  MidiFile m = midiOf({
      track({meta(0, 0x51, {0x07, 0xA1, 0x20}), meta(0, 0x58, {3, 3, 24, 8}),
             meta(0, 0x03, {'a'}), meta(0, 0x59, {0x09, 0x00}), meta(0, 0x59, {0x02, 0x00}),
             meta(480, 0x51, {0x0F, 0x42, 0x40})},
            480),
      track({ev(0, 0x90, 60, 1), ev(10, 0xB0, 10, 127), ev(11, 0xB0, 10, 0), ev(12, 0xB2, 10, 0),
             ev(13, 0xB3, 10, 0), ev(13, 0xB4, 10, 0),
             ev(20, 0xD0, 5), ev(20, 0xA0, 60, 5), MidiEvent{30, 300, 0xF0, 0, 0, {1, 0xF7}},
             meta(240, 0x58, {6, 3, 24, 8}), meta(240, 0x58, {6, 9, 24, 8}),
             meta(300, 0x51, {0x00, 0x00}), meta(300, 0x51, {0xFF, 0xFF, 0xFF}), ev(600, 0x90, 60, 0)},
            500),
  });
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  ASSERT_TRUE(convert(m, s, w, err)) << err;
  EXPECT_EQ(s.songLength, 600u);  // the last event lies after every end of track
  struct Want {
    uint32_t tick, tempo;
    uint8_t num, den, third;
  };
  // Each entry carries the full state, so a change of one part repeats the other. At tick 240 the
  // second track's 6/8 keeps the first track's tempo, and at 300 the tempo FF FF FF (16777215) is
  // limited to 8947848 under the same 6/8. The malformed events at 240 and 300 add no entries.
  const Want want[] = {{0, 500000, 3, 8, 8}, {240, 500000, 6, 8, 8}, {300, 8947848, 6, 8, 8},
                       {480, 1000000, 6, 8, 8}};
  ASSERT_EQ(s.tempoMap.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(s.tempoMap[i].tick, want[i].tick) << i;
    EXPECT_EQ(s.tempoMap[i].tempo, want[i].tempo) << i;
    EXPECT_EQ(s.tempoMap[i].numerator, want[i].num) << i;
    EXPECT_EQ(s.tempoMap[i].denominator, want[i].den) << i;
    EXPECT_EQ(s.tempoMap[i].third, want[i].third) << i;
  }
  std::string all;
  for (const std::string& x : w) all += x + "\n";
  const char* expected[] = {
      "s.mid: dropped 5 controller 10 (pan) events on channels 1, 3-5",  // one line per kind
      "s.mid: dropped 1 key pressure event on channel 1",
      "s.mid: dropped 1 channel pressure event on channel 1",
      "s.mid: dropped 1 system exclusive event (first at byte 300)",
      "s.mid: dropped 1 track name (0x03) meta event",
      "s.mid: dropped 1 key signature (0x59) meta event",
      "s.mid: skipped 1 malformed key signature (0x59) meta event",
      "s.mid: skipped 1 malformed time signature (0x58) meta event",
      "s.mid: skipped 1 malformed tempo (0x51) meta event",
      "s.mid: 1 tempo slower than 8947848 microseconds per quarter limited to it",
  };
  // The lines are searched for in the joined text, so their order does not matter. The size check
  // after the loop then rules out any further warning.
  for (const char* e : expected) EXPECT_NE(all.find(e), std::string::npos) << e << "\nin:\n" << all;
  EXPECT_EQ(w.size(), std::size(expected)) << all;
}

// Each line gets a newline, so an exact comparison needs one at the end, and a list without
// warnings gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& x : lines) all += x + "\n";
  return all;
}

TEST(Convert, SustainPedalLengthensTheNotesItHolds) {
  // 60 is let go under the pedal and struck again (released just before the new strike); 62
  // is let go under the pedal and ends with it; 64 is held by a pedal that never comes up.
  MidiFile m = midiOf({track({ev(0, 0x90, 60, 100), ev(10, 0xB0, 64, 127), ev(20, 0x80, 60, 0),
                              ev(30, 0x90, 62, 90), ev(40, 0x90, 62, 0), ev(50, 0x90, 60, 80),
                              ev(60, 0xB0, 64, 0), ev(70, 0x80, 60, 0), ev(80, 0xB0, 64, 100),
                              ev(80, 0x90, 64, 70), ev(90, 0x80, 64, 0)},
                             200)});
  // The same events are converted twice. With the pedal followed, 60 is let go at 20 but sounds
  // until its new strike at 50, 62 is let go at 40 but sounds until the pedal rises at 60, and 64
  // is let go at 90 but sounds until the track ends at 200. Those are the 3 notes held longer.
  // Without it, the releases stay where the file has them.
  struct Case {
    bool sustain;
    const char* notes;
    const char* warning;
  } cases[] = {
      {true, "0:60/100 30:62/90 50:60/0 50:60/80 60:62/0 70:60/0 80:64/70 200:64/0 ",
       "s.mid: 3 sustain pedal events on channel 1 folded into note lengths: 3 notes held longer"},
      {false, "0:60/100 20:60/0 30:62/90 40:62/0 50:60/80 70:60/0 80:64/70 90:64/0 ",
       "s.mid: dropped 3 controller 64 (sustain pedal) events on channel 1 (first at byte 100)"},
  };
  for (const Case& c : cases) {
    ConvertOptions options;
    options.sustain = c.sustain;
    SongSource s;
    std::vector<std::string> w;
    std::string err;
    ASSERT_TRUE(midiToSong(m, "s.mid", options, s, w, err)) << err;
    EXPECT_EQ(notesText(s.channels[0].notes), c.notes) << c.sustain;
    ASSERT_EQ(w.size(), 1u) << joined(w);
    // Only the start of the warning is compared, so text after it may change without failing the
    // test.
    EXPECT_EQ(w[0].rfind(c.warning, 0), 0u) << w[0];
  }
}

// The last channel listed in a case carries note 60 and the others note 40, so finding 60 in a
// lane shows where that part went. In the fourth and fifth cases the part goes to the first unused
// channel; with 1 to 9 taken that is 11, because 10 is the drum channel and is passed over.
TEST(Convert, ChannelSixteenIsSungMovedOrWarnedAbout) {
  // Notes on the channels listed, one each; where channel 16's part ends up and what is said.
  struct Case {
    std::vector<int> channels;  // 1-16
    // move allows the converter to take channel 16's part elsewhere by itself. A channel map
    // outranks it: 3:16 leaves the part on 16 although move is set, and 16:3 settles the matter
    // without a warning.
    bool lyrics, move;
    const char* map;
    // In the swap 16:5,5:16 both moves apply to the file's own numbers, so note 60 from channel 16
    // lands on 5, while the warning concerns the part that came from channel 5.
    int landsOn;  // 1-16
    const char* warning;  // empty: none
  } cases[] = {
      {{1, 16}, true, false, "", 16, ""},
      {{1, 16}, false, false, "", 16, "s.mid: channel 16 has 1 note but no lyric to sing: channel 16 is the "
                                       "singing channel, whose notes sound only through a lyric's voice, so they "
                                       "are barely heard; give --lyrics L.txt, or move the part with --channel-map"},
      {{1, 16}, false, true, "", 2, "so its part moved to channel 2, the first free one"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 16}, false, true, "", 11, "moved to channel 11"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false, true, "", 16, "no channel is free"},
      {{1, 16}, false, true, "16:3", 3, ""},
      {{1, 3}, false, true, "3:16", 16, "channel 16 (channel 3 of the file) has 1 note but no lyric"},
      {{5, 16}, false, false, "16:5,5:16", 5, "channel 16 (channel 5 of the file) has 1 note"},
  };
  for (const Case& c : cases) {
    std::vector<MidiEvent> events;
    // Status bytes count channels from 0, hence the minus one. Each channel gets one strike and
    // one release, so the warnings speak of "1 note".
    for (int ch : c.channels) {
      events.push_back(ev(0, uint8_t(0x90 + ch - 1), uint8_t(ch == c.channels.back() ? 60 : 40), 100));
      events.push_back(ev(10, uint8_t(0x80 + ch - 1), uint8_t(ch == c.channels.back() ? 60 : 40), 0));
    }
    ConvertOptions options;
    options.hasLyrics = c.lyrics;
    options.moveSinging = c.move;
    std::string err;
    // A case without a map skips the parser and leaves the default channel map in the options.
    ASSERT_TRUE(*c.map == 0 || parseChannelMap(c.map, options.channelMap, err)) << err;
    SongSource s;
    std::vector<std::string> w;
    ASSERT_TRUE(midiToSong(midiOf({track(events, 20)}), "s.mid", options, s, w, err)) << err;
    const std::string all = joined(w);
    EXPECT_EQ(notesText(s.channels[c.landsOn - 1].notes), "0:60/100 10:60/0 ") << c.map << " " << all;
    // A case that names no warning must produce no message at all, not merely lack the one about
    // channel 16.
    if (*c.warning)
      EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    else
      EXPECT_EQ(all, "");
  }
}

// Channels run from 1 to 16, so 17 is refused. A trailing comma leaves an empty last item, which
// is reported as such. Each message is matched from its start only.
TEST(Convert, ChannelMapErrors) {
  struct Case {
    const char* map;
    const char* error;
  } parse[] = {{"17:1", "'17:1' is not FROM:TO"}, {"1:2,1:3", "channel 1 is moved twice"},
               {"1-2", "'1-2' is not FROM:TO"}, {"", "'' is not FROM:TO"}, {"1:2,", "'' is not FROM:TO"}};
  for (const Case& c : parse) {
    // The array is left unset because only the return value and the message are looked at after a
    // failed parse.
    int map[16];
    std::string err;
    EXPECT_FALSE(parseChannelMap(c.map, map, err)) << c.map;
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
  }
  // Two parts on one channel: refused, naming both.
  ConvertOptions options;
  std::string err;
  // Channel 3's note is sent to channel 5, where the file already has a program change. That
  // alone, without a note, is enough to count as a part of its own and make the two collide.
  ASSERT_TRUE(parseChannelMap("3:5", options.channelMap, err));
  SongSource s;
  std::vector<std::string> w;
  EXPECT_FALSE(midiToSong(midiOf({track({ev(0, 0x92, 60, 9), ev(0, 0xC4, 1)}, 10)}), "s.mid", options, s, w, err));
  EXPECT_EQ(err.rfind("s.mid: --channel-map puts channels 3 and 5 both on channel 5", 0), 0u) << err;
}

// High byte 64 with low byte 0 is the centre. The second file bends to 80 on channel 1 and to 10
// on channel 3 and then returns to 64, so two bends are counted, not three.
TEST(Convert, PitchBendsAwayFromTheCentreAreNamed) {
  MidiFile centred = midiOf({track({ev(0, 0x90, 60, 9), ev(0, 0xE0, 0, 64), ev(5, 0x80, 60, 0)}, 10)});
  MidiFile bent = midiOf({track({ev(0, 0x90, 60, 9), ev(1, 0xE0, 0, 80), ev(2, 0xE2, 0, 10), ev(3, 0xE0, 0, 64),
                                 ev(5, 0x80, 60, 0)},
                                10)});
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  ASSERT_TRUE(convert(centred, s, w, err)) << err;
  EXPECT_TRUE(w.empty()) << joined(w);
  // The same warning list is used again. It was just checked to be empty, so the exact comparison
  // below sees only this conversion's message.
  ASSERT_TRUE(convert(bent, s, w, err)) << err;
  EXPECT_EQ(joined(w), "s.mid: 2 pitch bends on channels 1, 3 (first at byte 100) have no effect: this "
                       "synthesizer has no pitch bend, so bent notes sound as written\n");
  EXPECT_EQ(s.channels[0].pitchBends.size(), 2u);  // kept in the image all the same
}

TEST(Convert, ControllerMapChoosesWhatIsKept) {
  // 11 onto 2 and 91 onto 5; 7 kept as it is; 1 not listed, so dropped. On channel 16 a
  // mapped controller never reaches 4 or 5, which steer the singing voice, and the file's own
  // 4 and 5 always do.
  ConvertOptions options;
  // The map is indexed by the file's controller number and holds the song's controller number.
  // Entries not set here keep their default, which drops the controller, as controller 1 shows.
  options.controllersMapped = true;
  options.controllerMap[7] = 7;
  options.controllerMap[11] = 2;
  options.controllerMap[91] = 5;
  options.controllerMap[5] = 5;
  options.hasLyrics = true;
  MidiFile m = midiOf({track({ev(0, 0x90, 60, 9), ev(0, 0x9F, 60, 9), ev(1, 0xB0, 11, 20), ev(1, 0xB0, 91, 30),
                              ev(1, 0xB0, 7, 40), ev(1, 0xB0, 1, 50), ev(2, 0xBF, 91, 60), ev(2, 0xBF, 5, 70),
                              ev(2, 0xBF, 4, 3)},
                             10)});
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  ASSERT_TRUE(midiToSong(m, "s.mid", options, s, w, err)) << err;
  // Prints a lane as "tick:value " so that one comparison covers ticks, values and their number.
  auto values = [](const std::vector<ValueEntry>& lane) {
    std::string t;
    for (const ValueEntry& e : lane) t += std::to_string(e.tick) + ":" + std::to_string(e.value) + " ";
    return t;
  };
  // Lanes are indexed by the song's controller number minus one, so 11 mapped onto 2 is found in
  // lane 1, and 91 mapped onto 5 in lane 4.
  EXPECT_EQ(values(s.channels[0].controllers[1]), "1:20 ");
  EXPECT_EQ(values(s.channels[0].controllers[4]), "1:30 ");
  EXPECT_EQ(values(s.channels[0].controllers[6]), "1:40 ");
  EXPECT_EQ(values(s.channels[0].controllers[0]), "");
  // Only the file's own controller 5, with value 70, is here. The 60 from controller 91 would also
  // have landed in this lane at tick 2 if the mapping applied on the singing channel.
  EXPECT_EQ(values(s.channels[15].controllers[4]), "2:70 ");
  EXPECT_EQ(values(s.channels[15].controllers[3]), "2:3 ");  // the lyric's choice, though the map leaves 4 out
  const std::string all = joined(w);
  EXPECT_NE(all.find("dropped 1 controller 1 (modulation) event on channel 1"), std::string::npos) << all;
  // The warning uses the file's controller number, and counts channel 16 only, since the same
  // controller was kept on channel 1.
  EXPECT_NE(all.find("dropped 1 controller 91 (reverb) event on channel 16"), std::string::npos) << all;
}

TEST(Convert, MappedControllersStartAndOutlastProgramChanges) {
  // Expression (11) onto 2, starting at 127: the start at tick 0, the file's 90 at tick 1, and
  // 90 again after the program change at tick 5, which sets the song's controller 2 to 0.
  SongText text;
  std::string err;
  ASSERT_TRUE(parseSongText("controllers 11:2=127 7:7\npatch 0 A\n", "p.txt", text, err)) << err;
  ConvertOptions options;
  // The song text and the options hold separate arrays, so each one is copied across: 128 entries
  // by file controller, and 8 start values by song controller.
  options.controllersMapped = text.hasControllers;
  std::copy(text.controllerTo, text.controllerTo + 128, options.controllerMap);
  std::copy(text.controllerStart, text.controllerStart + 8, options.controllerStart);
  MidiFile m = midiOf({track({ev(0, 0x90, 60, 9), ev(1, 0xB0, 11, 90), ev(5, 0xC0, 3), ev(8, 0x80, 60, 0)}, 10)});
  SongSource s;
  std::vector<std::string> w;
  ASSERT_TRUE(midiToSong(m, "s.mid", options, s, w, err)) << err;
  std::string lane;
  for (const ValueEntry& e : s.channels[0].controllers[1]) lane += std::to_string(e.tick) + ":" + std::to_string(e.value) + " ";
  EXPECT_EQ(lane, "0:127 1:90 5:90 ");
  EXPECT_TRUE(s.channels[0].controllers[6].empty());  // 7 survives program changes: nothing repeated
  // Turned upside down (~), as a patch that subtracts expression needs it: the start and the
  // file's values are stored as 127 minus them, and the line prints back as it was written.
  ASSERT_TRUE(parseSongText("controllers 11:~2=127 7:7\npatch 0 A\n", "p.txt", text, err)) << err;
  // The printed line is sorted by file controller, so 7:7 comes first although the text gave 11
  // first.
  EXPECT_EQ(printControllers(text.controllerTo, text.controllerFlip, text.controllerStart),
            "controllers 7:7 11:~2=127\n");
  // Only the flips and start values are copied again, because the second text maps the same
  // controllers onto the same targets as the first.
  std::copy(text.controllerFlip, text.controllerFlip + 128, options.controllerFlip);
  std::copy(text.controllerStart, text.controllerStart + 8, options.controllerStart);
  // Starts again from an empty song, so the lane holds nothing but the second conversion's
  // entries.
  s = SongSource();
  ASSERT_TRUE(midiToSong(m, "s.mid", options, s, w, err)) << err;
  lane.clear();
  for (const ValueEntry& e : s.channels[0].controllers[1]) lane += std::to_string(e.tick) + ":" + std::to_string(e.value) + " ";
  // Each value is 127 minus the one in the unflipped run: 127 gives 0 and 90 gives 37. The value
  // repeated after the program change at tick 5 is flipped as well.
  EXPECT_EQ(lane, "0:0 1:37 5:37 ");
  // The line's mistakes, by line.
  const char* bad[][2] = {{"controllers 11:8\n", "p.txt:1: '11:8' is not FROM:TO"},
                          {"controllers 11:2 11:3\n", "p.txt:1: controller 11 is mapped twice"},
                          {"controllers 11:2 10:2\n", "p.txt:1: controllers 11 and 10 both map onto 2"},
                          {"controllers 11:2=200\n", "p.txt:1: '11:2=200' is not FROM:TO"},
                          {"controllers 11:~~2\n", "p.txt:1: '11:~~2' is not FROM:TO"},
                          {"controllers 11~:2\n", "p.txt:1: '11~:2' is not FROM:TO"},
                          {"controllers 1:1\ncontrollers 2:2\n", "p.txt:2: controllers given twice"},
                          {"controllers\n", "p.txt:1: 'controllers' needs one or more FROM:TO"}};
  // Every message starts with the file name and line. For a second controllers line that is the
  // line of the repetition, here 2. Target 8 is refused while 7 is accepted above.
  for (const auto& b : bad) {
    EXPECT_FALSE(parseSongText(b[0], "p.txt", text, err)) << b[0];
    EXPECT_EQ(err.rfind(b[1], 0), 0u) << err;
  }
}

// With a drums program, the lane gets an entry at tick 0, ahead of the first note at tick 10, and
// the file's change to 25 at tick 20 keeps its tick but takes the value 118.
TEST(Convert, DrumChannelPlaysTheDrumsProgram) {
  MidiFile m = midiOf({track({ev(10, 0x99, 36, 100), ev(20, 0xC9, 25), ev(30, 0x89, 36, 0)}, 40)});
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  ASSERT_TRUE(convert(m, s, w, err, 118)) << err;
  const std::vector<ValueEntry>& p = s.channels[kDrumChannel].programs;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].tick, 0u);
  EXPECT_EQ(p[0].value, 118);
  EXPECT_EQ(p[1].tick, 20u);
  EXPECT_EQ(p[1].value, 118);
  // Without a drums program nothing is added at tick 0 and the file's own 25 is kept.
  SongSource plain;
  ASSERT_TRUE(convert(m, plain, w, err)) << err;
  ASSERT_EQ(plain.channels[kDrumChannel].programs.size(), 1u);
  EXPECT_EQ(plain.channels[kDrumChannel].programs[0].value, 25);
}

TEST(Convert, GapsBeyondTheLaneDeltaAreErrors) {
  SongSource s;
  std::vector<std::string> w;
  std::string err;
  // 16777215 is 2^24 - 1, the largest value of three bytes, so this gap just fits.
  MidiFile ok = midiOf({track({ev(0, 0x90, 60, 1), ev(16777215, 0x90, 60, 0)}, 0)});
  EXPECT_TRUE(convert(ok, s, w, err)) << err;
  // The gap is measured within one lane. Controller 7 goes from tick 5 to 16777221, which is
  // 16777216 ticks and one too many; the step from the start to tick 5 is fine.
  MidiFile far = midiOf({track({ev(0, 0x93, 60, 1), ev(5, 0xB3, 7, 1), ev(16777221, 0xB3, 7, 2)}, 0)});
  EXPECT_FALSE(convert(far, s, w, err));
  EXPECT_EQ(err, "s.mid: channel 4 controller 7: 16777216 ticks from tick 5 to tick 16777221 exceed "
                 "the largest gap a song image can hold (16777215 ticks)");
  // A silent channel's lanes are not written, so they cannot fail.
  MidiFile silent = midiOf({track({ev(0, 0x90, 60, 1), ev(16777221, 0xB3, 7, 2)}, 0)});
  EXPECT_TRUE(convert(silent, s, w, err)) << err;
}

// EXPECT is used because googletest's ASSERT macros return without a value and so cannot stand in
// a function that returns one.
SongText patchesOf(const std::string& text) {
  SongText t;
  std::string err;
  EXPECT_TRUE(parseSongText(text, "p.txt", t, err)) << err;
  return t;
}

// Gives each listed channel one note at tick 10, since a channel without notes is treated
// differently. Whether its first program change lies before or after tick 10 decides if program 0
// is needed too.
SongSource songWithPrograms(std::vector<std::pair<int, std::vector<ValueEntry>>> channels) {
  SongSource s;
  for (auto& [ch, programs] : channels) {
    s.channels[ch].notes.push_back({10, 60, 100});
    s.channels[ch].programs = programs;
  }
  return s;
}

TEST(Convert, PatchBankCoversEveryProgramTheSongSelects) {
  SongText t = patchesOf(
      "patch 0 Zero\n  pan 1\n"
      "patch 3 Three\n  pan 3\n"
      "patch 5,7 Unused\n  pan 5\n"
      "patch 9 Fill\n  pan 9\n");
  std::vector<std::string> w;
  std::string err;

  // Channel 1 starts without a program (program 0), then selects 3.
  SongSource s = songWithPrograms({{0, {{20, 3}}}});
  ASSERT_TRUE(assignPatchBank(s, t, "", w, err)) << err;
  std::vector<PatchDef> bank;
  ASSERT_TRUE(readPatchBank(s.patchBank.data(), s.patchBank.size(), bank, err)) << err;
  ASSERT_EQ(bank.size(), 2u);  // unused patches are left out
  EXPECT_EQ(bank[0].params[0], 1);
  // Programs 1 and 2 are selected by nobody, but the table has to run up to 3, so their entries
  // point at a patch that is there anyway.
  EXPECT_EQ(bank[0].programs, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(bank[1].params[0], 3);
  EXPECT_EQ(bank[1].programs, (std::vector<int>{3}));

  // A missing program is an error naming program and channel...
  SongSource missing = songWithPrograms({{0, {{0, 3}}}, {4, {{0, 3}, {50, 12}}}, {6, {{0, 40}}}});
  EXPECT_FALSE(assignPatchBank(missing, t, "", w, err));
  EXPECT_EQ(err, "p.txt: the song selects programs 12 (channel 5, tick 50), 40 (channel 7, tick 0), "
                 "which are not in the patch text; add patches or pass --default-patch NAME");
  // ... unless a default patch stands in.
  w.clear();
  ASSERT_TRUE(assignPatchBank(missing, t, "Fill", w, err)) << err;
  ASSERT_EQ(w.size(), 1u);
  EXPECT_NE(w[0].find("patch 'Fill' stands in for programs 12 (channel 5"), std::string::npos) << w[0];
  ASSERT_TRUE(readPatchBank(missing.patchBank.data(), missing.patchBank.size(), bank, err)) << err;
  ASSERT_EQ(bank.size(), 2u);
  EXPECT_EQ(bank[0].params[0], 3);
  EXPECT_EQ(bank[1].params[0], 9);
  EXPECT_EQ(bank[1].programs.size(), 40u);  // 0-2, 4-40 point at the stand-in
  EXPECT_EQ(bank[0].programs, (std::vector<int>{3}));
  EXPECT_FALSE(assignPatchBank(missing, t, "Nope", w, err));
  EXPECT_EQ(err, "p.txt: no patch named 'Nope' (given by --default-patch)");

  // Program 0 is needed by a channel that plays before its first program change.
  SongSource late = songWithPrograms({{2, {{11, 3}}}});
  SongText noZero = patchesOf("patch 3 Three\n");
  EXPECT_FALSE(assignPatchBank(late, noZero, "", w, err));
  EXPECT_NE(err.find("program 0 (channel 3, tick 10)"), std::string::npos) << err;
}

TEST(Convert, SilentChannelsKeepSparePatches) {
  SongText t = patchesOf(
      "patch 0 Zero\n  pan 1\n"
      "patch 3 Three\n  pan 3\n"
      "patch 5,7 Spare\n  pan 5\n");
  std::vector<std::string> w;
  std::string err;
  // Channel 1 plays program 3; channel 2 has no notes and selects 7 and 40 (which has no patch).
  SongSource s = songWithPrograms({{0, {{0, 3}}}});
  // Set directly rather than through the helper, which would give channel 2 a note and turn its
  // program 40 into an error.
  s.channels[1].programs = {{0, 7}, {5, 40}};
  ASSERT_TRUE(assignPatchBank(s, t, "", w, err)) << err;
  EXPECT_TRUE(w.empty());
  std::vector<PatchDef> bank;
  ASSERT_TRUE(readPatchBank(s.patchBank.data(), s.patchBank.size(), bank, err)) << err;
  ASSERT_EQ(bank.size(), 2u);  // Zero is selected by nobody and stays out
  EXPECT_EQ(bank[0].params[0], 3);
  EXPECT_EQ(bank[1].params[0], 5);
  // The patch is kept for the sake of program 7 and brings its other number, 5, along. Program 40
  // has no patch and, on a silent channel, causes neither an error nor a longer table.
  EXPECT_EQ(bank[1].programs, (std::vector<int>{5, 7}));  // the table ends at the spare program
  EXPECT_EQ(bank[0].programs, (std::vector<int>{0, 1, 2, 3, 4, 6}));
}

}  // namespace

namespace {

// Damaged files: whatever the reader accepts, conversion and writing fail cleanly or succeed.
TEST(Convert, DamagedFilesNeverCrash) {
  // One track body with a tempo, a time signature, channel messages, a system exclusive event and
  // an end of track. It must stay below 256 bytes, because the chunk header below fills in only
  // the lowest byte of the length.
  std::vector<uint8_t> body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                               0x00, 0xC0, 3,    0x00, 0x90, 60,   100,  0x10, 0xB0, 7,    90,
                               0x10, 0xE0, 0,    64,   0x10, 0x99, 36,   100,  0x30, 0x80, 60,   0,
                               0x00, 0xF0, 0x01, 0xF7, 0x20, 0x89, 36,   0,    0x00, 0xFF, 0x2F, 0};
  // The header announces format 1, two tracks and 96 ticks per quarter. The loop below adds the
  // same body once for each track.
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
  for (int t = 0; t < 2; ++t) {
    std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(body.size())};
    f.insert(f.end(), chunk.begin(), chunk.end());
    f.insert(f.end(), body.begin(), body.end());
  }
  SongText patches;
  std::string err;
  // One patch covers all 128 programs, so a damaged program change cannot stop a round for want of
  // a patch.
  ASSERT_TRUE(parseSongText("drums 9\npatch 0-127 Any\n", "p.txt", patches, err)) << err;
  // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
  uint32_t seed = 12345;
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> g = f;
    // Overwrites one to four bytes, depending on the round; round 6, for example, changes 6 % 4 +
    // 1 = 3. The place and the new value come from separate steps of the generator.
    for (int k = 0; k < 1 + round % 4; ++k) {
      seed = seed * 1664525u + 1013904223u;
      size_t at = (seed >> 8) % g.size();
      seed = seed * 1664525u + 1013904223u;
      g[at] = uint8_t(seed >> 24);
    }
    MidiFile m;
    if (!midiParse(g.data(), g.size(), "f.mid", m, err)) continue;
    ++parsed;
    SongSource s;
    std::vector<std::string> w;
    ConvertOptions options;
    options.drumsProgram = patches.drumsProgram;
    // The two flags follow the round by 2 and by 3, so any six rounds in a row contain all four
    // combinations.
    options.sustain = round % 2 == 0;
    options.moveSinging = round % 3 == 0;
    if (!midiToSong(m, "f.mid", options, s, w, err)) continue;
    if (!assignPatchBank(s, patches, "", w, err)) continue;
    s.masterSettings = settingsDefaults();
    // A SongWriteError is an accepted way to fail. Any other exception gets past this handler and
    // fails the test.
    try {
      songWrite(s);
    } catch (const SongWriteError&) {
    }
  }
  // Guards against a test that proves nothing because the reader turned away nearly every damaged
  // file.
  EXPECT_GT(parsed, 100);
}

TEST(Convert, LyricFileLines) {
  std::string path = std::string(BW_BINARY_DIR) + "/convert_test_lyrics.txt";
  {
    // Binary mode keeps the line ends exactly as written, so the reader really meets a carriage
    // return on some lines and none on others.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("# lyric 0 comes first\r\n!DHAX_ !kwIH_k\r\n\n   \n 4AH \n", f);
    std::fclose(f);
  }
  std::vector<std::string> lyrics;
  std::string err;
  ASSERT_TRUE(readLyricsFile(path, lyrics, err)) << err;
  // The comment line, the empty line and the line of spaces are skipped and do not use up a lyric
  // number. The carriage return is removed, but the spaces around the second lyric are kept.
  EXPECT_EQ(lyrics, (std::vector<std::string>{"!DHAX_ !kwIH_k", " 4AH "}));
  std::remove(path.c_str());
  // The file was just removed, so the same path now gives the error for one that cannot be opened.
  EXPECT_FALSE(readLyricsFile(path, lyrics, err));
  EXPECT_EQ(err, path + ": cannot open: No such file or directory");
}

}  // namespace
