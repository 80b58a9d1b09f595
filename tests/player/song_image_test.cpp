// Song parser: lane positions, empty channels, block-size limits and lyric slots.
#include "player/song_image.h"

#include <gtest/gtest.h>

#include "test_song.h"

namespace {

// Offset of block 1's size field in an image without tempo entries and without notes.
constexpr size_t kEmptyBlocksAt = 12 + 16 * 4;

std::vector<uint8_t> emptySong() {
  SongSource s;
  return songWrite(s);
}

void putU32(std::vector<uint8_t>& img, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) img[at + i] = uint8_t(v >> (8 * i));
}

// An image whose lyric block is exactly `block`.
std::vector<uint8_t> withLyricBlock(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> img = emptySong();
  putU32(img, img.size() - 4, uint32_t(block.size()));
  img.insert(img.end(), block.begin(), block.end());
  return img;
}

TEST(SongParse, RecordsHeaderAndLanesWithoutTempoEntries) {
  SongSource s;
  s.ticksPerQuarter = 96;
  s.songLength = 1000;
  s.channels[1].notes = {{0, 60, 100}, {10, 60, 0}};
  s.channels[1].controllers[6] = {{0, 100}};
  s.channels[3].notes = {{5, 1, 1}};
  std::vector<uint8_t> img = songWrite(s);
  SongView v{};
  ASSERT_TRUE(songParse(v, img.data()));
  EXPECT_EQ(v.ticksPerQuarter, 96u);
  EXPECT_EQ(v.tickRateDenominator, 960000u);
  EXPECT_EQ(v.songLength, 1000u);
  EXPECT_EQ(v.tempoCount, 0u);
  EXPECT_EQ(v.tempoMap, img.data() + 12);
  // Channel 1 is a bare count of 0; channel 2's note lane starts right behind it.
  EXPECT_EQ(v.lanes[0][LaneNotes].count, 0u);
  EXPECT_EQ(v.lanes[1][LaneNotes].count, 2u);
  EXPECT_EQ(v.lanes[1][LaneNotes].start, img.data() + 12 + 4 + 4);
  EXPECT_EQ(v.lanes[1][LanePrograms].start, img.data() + 20 + 10 + 4);
  EXPECT_EQ(v.lanes[1][LaneController1 + 6].count, 1u);
  EXPECT_EQ(v.lanes[1][LaneController1 + 6].start[3], 100);
  EXPECT_EQ(v.lanes[3][LaneNotes].count, 1u);
  EXPECT_EQ(v.lanes[3][LaneNotes].start[0], 5);
  // Channel 3 (empty) lies between the two: 4 bytes.
  const uint8_t* channel2End = v.lanes[1][LaneController1 + 6].start + 4;
  EXPECT_EQ(v.lanes[3][LaneNotes].start, channel2End + 4 + 4);
}

TEST(SongParse, BlockSizeLimits) {
  struct Case {
    size_t settings, bank;
    bool accepted;
  };
  for (Case c : {Case{16384, 0, true}, Case{16385, 0, false}, Case{0, 1048576, true}, Case{0, 1048577, false}}) {
    SongSource s;
    s.masterSettings.assign(std::min<size_t>(c.settings, 16384), 7);
    s.patchBank.assign(std::min<size_t>(c.bank, 1048576), 9);
    std::vector<uint8_t> img = songWrite(s);
    // One byte over: grow the block by hand, since the writer refuses it.
    if (c.settings > 16384) {
      putU32(img, kEmptyBlocksAt, uint32_t(c.settings));
      img.insert(img.begin() + kEmptyBlocksAt + 4, 7);
    }
    if (c.bank > 1048576) {
      size_t at = kEmptyBlocksAt + 4 + s.masterSettings.size();
      putU32(img, at, uint32_t(c.bank));
      img.insert(img.begin() + at + 4, 9);
    }
    SongView v{};
    EXPECT_EQ(songParse(v, img.data()), c.accepted) << c.settings << " " << c.bank;
    if (c.accepted) {
      EXPECT_EQ(v.settings, img.data() + kEmptyBlocksAt + 4);
      EXPECT_EQ(v.patchBank, img.data() + kEmptyBlocksAt + 8 + c.settings);
    }
  }
}

TEST(SongParse, LyricBlockOfSizeZeroOrTooLargeGivesTheDefaultEverywhere) {
  for (size_t size : {size_t(0), size_t(8192)}) {
    std::vector<uint8_t> block(size, 0);
    if (size) block[0] = 1;  // a count the parser must not read
    std::vector<uint8_t> img = withLyricBlock(block);
    SongView v{};
    ASSERT_TRUE(songParse(v, img.data()));
    for (int i = 0; i < 256; ++i) ASSERT_STREQ(v.lyricSlots[i], " ") << size << " slot " << i;
  }
}

TEST(SongParse, LyricCountFillsItsSlotsOnly) {
  SongSource s;
  s.lyrics = {"la"};
  std::vector<uint8_t> img = songWrite(s);
  SongView v{};
  ASSERT_TRUE(songParse(v, img.data()));
  EXPECT_STREQ(v.lyricSlots[0], "la");
  for (int i = 1; i < 256; ++i) EXPECT_EQ(v.lyricSlots[i], nullptr) << i;
}

TEST(SongParse, LyricCountAbove256IsCutAtTheTable) {
  // 300 offsets all pointing at one string after the table.
  std::vector<uint8_t> block(4 + 4 * 300 + 2, 0);
  block[0] = 300 & 0xFF;
  block[1] = 300 >> 8;
  for (int i = 0; i < 300; ++i) {
    uint32_t at = 4 + 4 * 300;
    block[4 + 4 * i] = uint8_t(at);
    block[5 + 4 * i] = uint8_t(at >> 8);
  }
  block[4 + 4 * 300] = 'o';
  std::vector<uint8_t> img = withLyricBlock(block);
  SongView v{};
  ASSERT_TRUE(songParse(v, img.data()));
  EXPECT_STREQ(v.lyricSlots[255], "o");
}

}  // namespace
