// The report's render: its voice and steal counts against a song whose counts follow from the
// allocation rules, its samples against a plain render, and the in-memory build against the
// shipped image.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/player.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_analysis.h"
#include "toolkit/song_sources.h"
#include "toolkit/song_writer.h"
#include "toolkit/wav_writer.h"

namespace {

// Channel 1: a patch of 2 voices plays four 3-note chords; each chord's notes take voices
// that still sound: the first chord's third note the channel's oldest, every later note one
// of the channel's own (1 + 3 + 3 + 3 = 10 at the voice limit). Channel 2 (64 voices) then
// holds 70 notes: 62 take the free voices, 2 take channel 1's released ones because all 64
// are busy, and 6 take channel 2's own oldest at its limit of 64.
std::vector<uint8_t> stealingSong() {
  SongText text;
  std::string error;
  EXPECT_TRUE(parseSongText("patch 0 Two\n  voices 2\n  env1.release 127\n"
                            "patch 1 Many\n  voices 64\n  env1.release 127\n",
                            "test.txt", text, error))
      << error;
  SongSource s;
  s.ticksPerQuarter = 96;
  s.songLength = 600;
  ChannelSource& a = s.channels[0];
  a.programs.push_back({0, 0});
  for (uint32_t chord = 0; chord < 4; ++chord) {
    for (uint8_t n : {60, 64, 67}) a.notes.push_back({chord * 96, n, 100});
    for (uint8_t n : {60, 64, 67}) a.notes.push_back({chord * 96 + 90, n, 0});
  }
  ChannelSource& b = s.channels[1];
  b.programs.push_back({0, 1});
  for (uint8_t n = 30; n < 100; ++n) b.notes.push_back({384, n, 90});
  for (uint8_t n = 30; n < 100; ++n) b.notes.push_back({480, n, 0});
  s.masterSettings = settingsDefaults();
  s.patchBank = buildPatchBank({&text.patches[0], &text.patches[1]}, {0, 1});
  return songWrite(s);
}

TEST(SongAnalysis, VoiceAndStealCountsFollowTheAllocationRules) {
  static std::vector<uint8_t> image = stealingSong();
  SongAnalysis a;
  analyseSong(a, image.data(), 44100, 1024, nullptr, nullptr, nullptr);
  EXPECT_EQ(a.maxVoices, 64);
  // Tick 384 at 96 per quarter and 120 beats per minute: 384 x 229.6875 frames.
  EXPECT_NEAR(double(a.maxVoicesFrame), 88200.0, 1.0);
  EXPECT_EQ(a.limitSteals[0], 10u);
  EXPECT_EQ(a.poolSteals[0], 2u);
  EXPECT_EQ(a.limitSteals[1], 6u);
  EXPECT_EQ(a.poolSteals[1], 0u);
  uint32_t marked[2][2] = {};
  for (const StealMark& m : a.steals) marked[m.channel][m.poolFull] += m.count;
  EXPECT_EQ(marked[0][0], 10u);
  EXPECT_EQ(marked[0][1], 2u);
  EXPECT_EQ(marked[1][0], 6u);
  EXPECT_TRUE(a.channelPlays[0] && a.channelPlays[1] && !a.channelPlays[2]);
  ASSERT_GE(a.programs.size(), 16u);
  EXPECT_EQ(a.programs[1].program, 1);
}

TEST(SongAnalysis, RendersTheSamplesOfAPlainRender) {
  std::vector<uint8_t> fixture;
  {
    std::ifstream f(BW_SOURCE_DIR "/songs/fixtures/fixture.img", std::ios::binary);
    fixture.assign(std::istreambuf_iterator<char>(f), {});
  }
  ASSERT_FALSE(fixture.empty());
  SongAnalysis a;
  analyseSong(a, fixture.data(), 44100, 4096, nullptr, nullptr, nullptr);
  ASSERT_GT(a.frames, 0u);

  playerFixSeed(0);
  playerLoad(fixture.data(), 44100);
  playerStart(0);
  std::vector<float> buf(2048);
  uint64_t hash = kFnvOffset;
  double sum = 0.0;
  for (uint64_t done = 0; done < a.frames; done += 1024) {
    playerRender(buf.data(), 1024, 0);
    hash = fnv1a64(buf.data(), sizeof(float) * buf.size(), hash);
    for (float s : buf) sum += double(s) * s;
  }
  EXPECT_EQ(a.hash, hash);
  EXPECT_DOUBLE_EQ(a.sumSquares, sum);
  EXPECT_EQ(a.voices.size(), (a.frames + 4095) / 4096);
}

TEST(SongSources, BuildInMemoryGivesTheShippedImage) {
  const std::string dir = BW_SOURCE_DIR "/songs/brackwater/";
  SongSources s;
  s.midiPath = dir + "brackwater.mid";
  s.patchPath = dir + "patches.txt";
  s.settingsPath = dir + "settings.txt";
  s.lyricsPath = dir + "lyrics.txt";
  BuiltSong built;
  std::vector<std::string> warnings;
  std::string error;
  ASSERT_TRUE(buildSongFromSources(s, built, warnings, error)) << error;
  EXPECT_TRUE(warnings.empty());
  std::ifstream f(dir + "brackwater.img", std::ios::binary);
  std::vector<uint8_t> shipped((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(built.image, shipped);
  EXPECT_EQ(built.patches.patches[0].name, "Bass");
}

TEST(SongSources, GeneralNamesTheGeneralMidiSet) {
  std::string path, error;
  ASSERT_TRUE(resolvePatchPath("general", path, error)) << error;
  SongText text;
  ASSERT_TRUE(readSongTextFile(path, text, error)) << error;
  EXPECT_EQ(text.drumsProgram, 118);
  ASSERT_TRUE(resolvePatchPath("./general", path, error));
  EXPECT_EQ(path, "./general");
}

}  // namespace
