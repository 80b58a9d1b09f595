// Timing table: entry count, times and bar positions from the tempo map alone.
#include <gtest/gtest.h>

#include "player/player.h"
#include "test_song.h"

namespace {

uint32_t word(uint32_t bar, uint32_t step, uint32_t steps) { return bar << 16 | step << 8 | steps; }

uint32_t build(const SongSource& s, std::vector<uint8_t>& img) {
  img = songWrite(s);
  resetPlayer();
  playerLoad(img.data(), 44100);
  return playerBuildTimingTable();
}

TEST(TimingTable, ShippedShape) {
  SongSource s = testSong();
  s.songLength = 47838;
  s.tempoMap = {{0, 371519, 4, 4, 8}};
  s.channels[0].notes = {{0, 60, 100}};
  std::vector<uint8_t> img;
  ASSERT_EQ(build(s, img), 2990u);
  const TimingEntry* t = playerTimingTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0].time, 0);
  EXPECT_EQ(t[0].positionWord, word(0, 0, 32));
  EXPECT_EQ(t[1].time, 46);
  EXPECT_EQ(t[2].time, 92);
  EXPECT_EQ(t[31].positionWord, word(0, 31, 32));
  EXPECT_EQ(t[32].positionWord, word(1, 0, 32));
  EXPECT_EQ(t[2989].time, int32_t(2989 * 46.439875));
}

TEST(TimingTable, WithoutTempoEntries) {
  SongSource s = testSong();
  s.ticksPerQuarter = 96;
  s.songLength = 1000;
  std::vector<uint8_t> img;
  ASSERT_EQ(build(s, img), 1000u * 8 / 96 + 1);
  const TimingEntry* t = playerTimingTable();
  EXPECT_EQ(t[1].time, 62);
  EXPECT_EQ(t[2].time, 125);
  EXPECT_EQ(t[32].positionWord, word(1, 0, 32));
}

TEST(TimingTable, TimeSignatureChangeTakesEffectAtTheNext32ndWithoutResettingTheStep) {
  SongSource s = testSong();
  s.ticksPerQuarter = 8;  // one tick per 32nd note
  s.songLength = 100;
  // 3/4 from tick 39.5 in 32nds, i.e. from tick 40 on; a second entry within the same 32nd
  // as a third takes effect one entry later.
  s.tempoMap = {{0, 500000, 4, 4, 8}, {40, 250000, 3, 4, 8}, {70, 500000, 7, 8, 8}, {70, 400000, 2, 4, 8}};
  std::vector<uint8_t> img;
  uint32_t count = build(s, img);
  // 0 + 40 + 30 + 0 32nds to the last entry, 30 after it, plus one.
  ASSERT_EQ(count, 101u);
  const TimingEntry* t = playerTimingTable();
  EXPECT_EQ(t[39].positionWord, word(1, 7, 32));
  EXPECT_EQ(t[40].positionWord, word(1, 8, 24));
  EXPECT_EQ(t[55].positionWord, word(1, 23, 24));
  EXPECT_EQ(t[56].positionWord, word(2, 0, 24));
  EXPECT_EQ(t[40].time, 2500);  // 62.5 ms per 32nd before, 31.25 ms after
  EXPECT_EQ(t[41].time, 2531);
  EXPECT_EQ(t[70].positionWord, word(2, 14, 28));
  EXPECT_EQ(t[71].positionWord, word(2, 15, 16));
  EXPECT_EQ(t[72].positionWord, word(3, 0, 16));
}

TEST(TimingTable, NotReadyBuildsNoTable) {
  SongSource s = testSong();
  std::vector<uint8_t> img;
  build(s, img);
  ASSERT_NE(playerTimingTable(), nullptr);
  playerStop();
  EXPECT_EQ(playerBuildTimingTable(), 0u);
  EXPECT_EQ(playerTimingTable(), nullptr);
}

}  // namespace
