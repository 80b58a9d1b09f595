// Song image writer: exact layout of a small song and the refusals.
#include "tools/lib/song_writer.h"

#include <gtest/gtest.h>

namespace {

// Holds the writer declared in tools/lib to a byte vector for the layout, a table of songs that
// must throw SongWriteError, and one song with its three blocks at their largest size. Every test
// fills a fresh SongSource and shares nothing with the others, so they run in any order. Expected
// bytes and message texts are spelled out here, so a change of the image format or the wording has
// to be followed by hand.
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
  // Values 90 and 80 are stored as 5A and the difference -10, which is F6 modulo 256; the six zero
  // bytes before them are the three delta columns of two entries.
  expect.insert(expect.end(), {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 0xF6});  // controller 7
  // Channel 2 has a program but no notes, and so it adds the same four zero bytes as the fourteen
  // empty channels.
  for (int c = 1; c < 16; ++c) expect.insert(expect.end(), {0, 0, 0, 0});
  expect.insert(expect.end(), {2, 0, 0, 0, 1, 2, 1, 0, 0, 0, 3});
  expect.insert(expect.end(), {10, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 'a', 0});
  EXPECT_EQ(songWrite(s), expect);
}

TEST(SongWriter, LargestDeltaIsWrittenInThreeColumns) {
  SongSource s;
  // 16777215 is 0xFFFFFF, the most three bytes hold. With a single entry each column is one byte,
  // so the three lie side by side.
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
  const Case cases[] = {
      {"delta over 24 bits", [](SongSource& s) { s.channels[3].notes = {{0, 1, 1}, {16777216, 1, 0}}; },
       "note lane of channel 4, entry 1: tick delta 16777216 exceeds 16777215"},
      {"tempo delta over 24 bits", [](SongSource& s) { s.tempoMap = {{16777216, 500000}}; }, "tempo map, entry 0"},
      {"tick out of order",
       [](SongSource& s) {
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
      // ADD_FAILURE does not stop the loop, so the remaining cases still run and the name tells
      // which song was accepted.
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
  // Four bytes of count for each of 16 channels and four of size before each of the three blocks:
  // 1073239 bytes in all.
  EXPECT_EQ(songWrite(s).size(), 12 + 16 * 4 + 4 + 16384 + 4 + 1048576 + 4 + 8191u);
}

}  // namespace
