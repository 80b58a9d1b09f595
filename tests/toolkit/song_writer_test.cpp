// Song image writer: exact layout of a small song and the refusals.
#include "toolkit/song_writer.h"

#include <gtest/gtest.h>

namespace {

// Builds songs in memory, runs them through songWrite and compares the returned bytes, or the text
// of the SongWriteError it throws, with values written out here. The first tests use tiny songs,
// so that a single byte can be traced to the field it came from. The last part assembles a longer
// song from code and a patch text file and compares its image with the committed one, which it
// rewrites first when the environment asks for it.
TEST(SongWriter, LaysOutColumnsDeltasAndBlocks) {
  SongSource s;
  s.ticksPerQuarter = 96;
  s.songLength = 500;
  s.tempoMap.push_back(TempoEntry{10, 0x01020304, 3, 4, 24});
  s.channels[0].notes = {{0, 60, 100}, {0, 64, 100}, {96, 60, 0}};
  s.channels[0].programs = {{0, 5}};
  s.channels[0].controllers[6] = {{0, 90}, {0, 80}};
  s.channels[1].programs = {{0, 7}};  // no notes: written as a bare count, lanes dropped
  s.masterSettings = {1, 2};
  s.patchBank = {3};
  s.lyrics = {"a"};

  // Integers are little-endian: 500 is 0x01F4 and comes out as F4 01 00 00. A lane stores its
  // count, then the low bytes of all tick deltas, then the middle and the high bytes, then one
  // column per value. Ticks 0, 0, 96 give the low column 00 00 60, and notes 60, 64, 60 become 3C,
  // +4 and -4, which is FC.
  std::vector<uint8_t> expect = {
      0x60, 0, 0, 0, 0xF4, 0x01, 0, 0, 1, 0, 0, 0,      // header
      0x0A, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 3, 4, 24,  // tempo map
      3, 0, 0, 0,                                          // channel 1 notes
      0x00, 0x00, 0x60, 0, 0, 0, 0, 0, 0,                  // tick delta columns
      0x3C, 0x04, 0xFC, 0x64, 0x00, 0x9C,                  // note and velocity deltas modulo 256
      1, 0, 0, 0, 0, 0, 0, 5,                              // programs
      0, 0, 0, 0,                                          // pitch bend
  };
  for (int k = 0; k < 6; ++k) expect.insert(expect.end(), {0, 0, 0, 0});
  expect.insert(expect.end(), {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 0xF6});  // controller 7
  for (int c = 1; c < 16; ++c) expect.insert(expect.end(), {0, 0, 0, 0});
  expect.insert(expect.end(), {2, 0, 0, 0, 1, 2, 1, 0, 0, 0, 3});
  // The block size 10 covers the count (4), one offset (4) and the string with its zero byte (2).
  // The offset 8 is counted from the count field, not from the size field before it.
  expect.insert(expect.end(), {10, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 'a', 0});
  EXPECT_EQ(songWrite(s), expect);
}

TEST(SongWriter, LargestDeltaIsWrittenInThreeColumns) {
  SongSource s;
  s.channels[2].notes = {{16777215, 1, 2}};
  std::vector<uint8_t> img = songWrite(s);
  // Header 12, two empty channels 8, then channel 3's count and its three delta bytes.
  EXPECT_EQ(img[24], 0xFF);
  EXPECT_EQ(img[25], 0xFF);
  EXPECT_EQ(img[26], 0xFF);
}

TEST(SongWriter, Refusals) {
  struct Case {
    const char* name;
    void (*make)(SongSource&);
    const char* message;
  };
  // Each message is only the part looked for in the exception text. Channels and controllers count
  // from 1 there and entries from 0, so channels[3] reads as channel 4. A lyric of 8183 letters
  // makes 4 + 4 + 8183 + 1 = 8192 bytes, one more than is taken. The captureless lambdas convert
  // to the plain function pointer in Case.
  const Case cases[] = {
      {"delta over 24 bits", [](SongSource& s) { s.channels[3].notes = {{0, 1, 1}, {16777216, 1, 0}}; },
       "note lane of channel 4, entry 1: tick delta 16777216 exceeds 16777215"},
      {"tempo delta over 24 bits", [](SongSource& s) { s.tempoMap = {{16777216, 500000}}; }, "tempo map, entry 0"},
      {"tick out of order",
       [](SongSource& s) {
         // A channel without notes is written as a bare count, so it needs one note for its
         // controller lane to matter.
         s.channels[0].notes = {{0, 1, 1}};
         s.channels[0].controllers[6] = {{5, 1}, {4, 2}};
       },
       "controller 7 lane of channel 1, entry 1: tick 4 lies before"},
      {"value above 127", [](SongSource& s) { s.channels[0].notes = {{0, 128, 1}}; }, "note number 128"},
      {"settings too large", [](SongSource& s) { s.masterSettings.resize(16385); }, "master settings block"},
      {"bank too large", [](SongSource& s) { s.patchBank.resize(1048577); }, "patch bank block"},
      {"lyric with zero byte", [](SongSource& s) { s.lyrics = {std::string("a\0b", 3)}; }, "zero byte"},
      {"too many lyrics", [](SongSource& s) { s.lyrics.assign(257, "a"); }, "257 lyric strings"},
      {"lyric block too large", [](SongSource& s) { s.lyrics = {std::string(8183, 'a')}; }, "lyric block of 8192"},
  };
  for (const Case& c : cases) {
    SongSource s;
    c.make(s);
    try {
      songWrite(s);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SongWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(SongWriter, LimitsThemselvesAreAccepted) {
  SongSource s;
  s.masterSettings.resize(16384);
  s.patchBank.resize(1048576);
  s.lyrics = {std::string(8182, 'a')};  // 4 + 4 + 8183 = 8191 bytes
  EXPECT_EQ(songWrite(s).size(), 12 + 16 * 4 + 4 + 16384 + 4 + 1048576 + 4 + 8191u);
}

}  // namespace

// The fixture song of songs/fixtures: several channels, chords (running status within a stream),
// same-tick controller entries (successive streams), a tempo and time-signature change, and a
// lyric on channel 16. Rebuilt here from code; the committed image must match it byte for byte
// (set BW_UPDATE_FIXTURES=1 to rewrite it).
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "toolkit/patch_text.h"

namespace {

SongSource fixtureSong() {
  SongSource s;
  s.ticksPerQuarter = 96;
  s.songLength = 1056;  // two bars of 4/4, one of 3/4
  s.tempoMap = {{0, 500000, 4, 4, 8}, {768, 400000, 3, 4, 8}};

  SongText text;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
  // that returns a song.
  EXPECT_TRUE(readSongTextFile(std::string(BW_SOURCE_DIR) + "/songs/fixtures/fixture.patches", text, error)) << error;
  std::vector<const PatchDef*> records;
  std::vector<int> table;
  // The table maps program i to record i. The records point into text.patches, so text must stay
  // unchanged until the bank is built.
  for (const PatchDef& p : text.patches) {
    table.push_back(int(records.size()));
    records.push_back(&p);
  }
  s.patchBank = buildPatchBank(records, table);
  s.masterSettings = settingsDefaults();
  s.masterSettings.push_back(0);  // one byte beyond the 22 read, as in a shipped song

  ChannelSource& lead = s.channels[0];
  lead.programs = {{0, 0}, {1, 0}};
  lead.pitchBends = {{1, 0, 64}};
  lead.controllers[5] = {{1, 12}};
  lead.controllers[6] = {{0, 100}, {0, 110}, {384, 90}, {384, 100}};
  for (uint32_t t = 384; t < 768; t += 48) lead.controllers[0].push_back({t, uint8_t((t - 384) / 4)});
  const uint8_t melody[] = {72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 76, 74, 72, 71, 69};
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t t = 48 * i;
    // Lanes have to be in tick order: both notes of a chord start at t and both end at t + 40,
    // before the next step at t + 48. A velocity of 0 ends a note.
    lead.notes.push_back({t, melody[i], uint8_t(90 + i)});
    if (i % 4 == 0) lead.notes.push_back({t, uint8_t(melody[i] - 5), 70});  // a chord: running status
    lead.notes.push_back({t + 40, melody[i], 0});
    if (i % 4 == 0) lead.notes.push_back({t + 40, uint8_t(melody[i] - 5), 0});
  }
  for (uint32_t i = 0; i < 3; ++i) {  // the 3/4 bar: one chord per beat
    uint32_t t = 768 + 96 * i;
    lead.notes.push_back({t, uint8_t(67 + 2 * i), 100});
    lead.notes.push_back({t, uint8_t(71 + 2 * i), 100});
    lead.notes.push_back({t + 80, uint8_t(67 + 2 * i), 0});
    lead.notes.push_back({t + 80, uint8_t(71 + 2 * i), 0});
  }

  ChannelSource& bass = s.channels[1];
  bass.programs = {{0, 1}};
  bass.controllers[6] = {{1, 105}};
  const uint8_t roots[] = {36, 36, 41, 43, 36, 36, 41, 43, 45, 43, 36};
  for (uint32_t i = 0; i < 11; ++i) {
    uint32_t t = 96 * i;
    bass.notes.push_back({t, roots[i], 100});
    bass.notes.push_back({t + 90, roots[i], 0});
  }

  ChannelSource& drums = s.channels[9];
  drums.programs = {{0, 2}};
  for (uint32_t t = 0; t < 1056; t += 48) {
    drums.notes.push_back({t, uint8_t(t % 96 ? 42 : 36), uint8_t(t % 96 ? 60 : 110)});
    drums.notes.push_back({t + 12, uint8_t(t % 96 ? 42 : 36), 0});
  }

  ChannelSource& voice = s.channels[15];
  voice.programs = {{0, 3}};
  voice.controllers[6] = {{0, 100}};
  const uint8_t sung[] = {60, 62, 64, 65};
  for (uint32_t i = 0; i < 4; ++i) {
    voice.notes.push_back({192 * i, sung[i], 100});
    voice.notes.push_back({192 * i + 160, sung[i], 0});
  }
  s.lyrics = {"!laa_ !dih_ !daa_ !loh_"};
  return s;
}

TEST(FixtureSong, CommittedImageMatchesItsSource) {
  std::vector<uint8_t> image = songWrite(fixtureSong());
  const std::string path = std::string(BW_SOURCE_DIR) + "/songs/fixtures/fixture.img";
  // Runs before the read, so that an update run compares the file just written. The variable only
  // has to exist; even the value 0 triggers the rewrite.
  if (std::getenv("BW_UPDATE_FIXTURES")) writeBinaryFile(path, image);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened reads as empty and fails the comparison.
  std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(committed, image) << path << " is out of date: rerun with BW_UPDATE_FIXTURES=1";
}

}  // namespace
