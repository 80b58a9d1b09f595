// Validating loader: a good image passes; truncated and corrupted images each give one message
// with the place and never a read outside the bytes.
#include "toolkit/image_loader.h"

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/song_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small song with something in each block for the cases below to damage. The patch bank is built
// by hand: a table of two 4-byte offsets, then program 0's patch of 90 bytes at 8, and program 1's
// at 98 with 90 bytes plus two 3-byte modulation entries, 194 bytes in all.
SongSource baseSong() {
  SongSource s;
  s.ticksPerQuarter = 128;
  s.songLength = 1000;
  s.tempoMap = {{0, 500000, 4, 4, 8}};
  s.channels[0].notes = {{0, 60, 100}, {100, 60, 0}};
  s.channels[0].programs = {{0, 1}};
  s.channels[0].controllers[6] = {{0, 100}, {0, 90}};
  s.channels[2].notes = {{50, 40, 30}};
  s.masterSettings.assign(23, 5);
  // Programs 0 and 1; program 1 has two modulation entries.
  Bytes bank(8, 0);
  bank[0] = 8;
  bank[4] = 8 + 90;
  bank.resize(8 + 90 + 96, 0);
  // Within a patch, byte 88 is the voice limit, which must be at least 1, and byte 89 the number
  // of modulation entries that follow.
  bank[8 + 88] = 4;
  bank[98 + 88] = 2;
  bank[98 + 89] = 2;
  s.patchBank = bank;
  s.lyrics = {"la", "lo"};
  return s;
}

// The offsets let a case change a chosen field without knowing how long the parts before it are.
struct Layout {
  Bytes image;
  size_t settings, bank, lyrics;  // offsets of the blocks' size fields
  size_t noteLane0;               // first column of channel 1's note lane
};

// Writes the song and finds its blocks by parsing the result. The view's pointers lead to the
// contents, so the 4-byte size field lies just before them. The lyric block follows the patch bank
// directly, with no padding. Each note entry takes five bytes, stored column by column, with the
// entry count in front of the first column.
Layout layout(const SongSource& s) {
  Layout l;
  l.image = songWrite(s);
  SongView v{};
  EXPECT_TRUE(songParse(v, l.image.data()));
  l.settings = size_t(v.settings - l.image.data()) - 4;
  l.bank = size_t(v.patchBank - l.image.data()) - 4;
  l.lyrics = l.bank + 4 + s.patchBank.size();
  l.noteLane0 = size_t(v.lanes[0][LaneNotes].start - l.image.data());
  return l;
}

// Returns an empty string for an accepted image and the loader's message otherwise.
std::string checkBytes(const Bytes& b) {
  std::string error;
  return checkSongImage(b.data(), b.size(), "song.img", error) ? "" : error;
}

// Writes the value lowest byte first over four existing bytes; the caller must keep at + 3 inside
// the image.
void putU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The other tests rely on this: because the undamaged image passes, an error there comes from the
// damage they did.
TEST(ImageLoader, AcceptsAWellFormedImage) { EXPECT_EQ(checkBytes(layout(baseSong()).image), ""); }

TEST(ImageLoader, EveryTruncationIsRejected) {
  Bytes image = layout(baseSong()).image;
  // Runs from the empty file up to one byte short of the whole image.
  for (size_t n = 0; n < image.size(); ++n) {
    // A copy of exactly n bytes, so that a read past them is caught by the sanitizers.
    Bytes cut(image.begin(), image.begin() + long(n));
    std::string error = checkBytes(cut);
    EXPECT_EQ(error.rfind("song.img: offset ", 0), 0u) << n << ": " << error;
  }
}

TEST(ImageLoader, NamesWhatIsWrongAndWhere) {
  struct Case {
    const char* name;
    // Changes the song before it is written, for faults that the writer can lay out itself. The
    // next field changes the written bytes, for counts and offsets the writer would get right. An
    // empty function means no change of that kind.
    std::function<void(SongSource&)> song;
    std::function<void(Layout&)> bytes;
    std::string message;
  };
  // The numbers follow from the base song. The lyric block, for instance, has a 4-byte count, two
  // 4-byte offsets and two strings of three bytes, 18 in all; a count of 4 would need 4 + 16 = 20.
  // A note lane of 100 entries needs 500 bytes.
  const std::vector<Case> cases = {
      {"short header", nullptr, [](Layout& l) { l.image.resize(7); },
       "offset 0: header runs past the end of the file (needs 12 bytes, 7 left)"},
      {"tempo map past the end", nullptr, [](Layout& l) { putU32(l.image, 8, 1000000); },
       "offset 12: tempo map of 1000000 entries runs past the end of the file (needs 10000000 bytes,"},
      {"note lane past the end", nullptr, [](Layout& l) { putU32(l.image, l.noteLane0 - 4, 100); },
       "offset 26: note lane of channel 1 runs past the end of the file (needs 500 bytes,"},
      {"ticks per quarter 0", [](SongSource& s) { s.ticksPerQuarter = 0; }, nullptr, "offset 0: ticks per quarter is 0"},
      {"denominator 0", [](SongSource& s) { s.tempoMap[0].denominator = 0; }, nullptr,
       "offset 20: tempo entry 0: time-signature denominator is 0"},
      {"tempo too slow", [](SongSource& s) { s.tempoMap[0].tempo = 9739155; }, nullptr,
       "offset 15: tempo entry 0: tempo 9739155 microseconds per quarter is too slow for 44100 Hz (at most 9739154)"},
      {"velocity above 127", nullptr, [](Layout& l) { l.image[l.noteLane0 + 4 * 2] = 200; },
       "offset 34: note lane of channel 1, entry 0: velocity 200 is not a MIDI data byte (0-127)"},
      {"settings over the limit", nullptr, [](Layout& l) { putU32(l.image, l.settings, 16385); },
       "master settings block of 16385 bytes exceeds 16384 bytes"},
      {"settings too short", [](SongSource& s) { s.masterSettings.resize(21); }, nullptr,
       "master settings block of 21 bytes is shorter than its 22 settings"},
      {"bank over the limit", nullptr, [](Layout& l) { putU32(l.image, l.bank, 1048577); },
       "patch bank block of 1048577 bytes exceeds 1048576 bytes"},
      {"program without a patch", [](SongSource& s) { s.channels[2].programs = {{0, 60}}; }, nullptr,
       "offset 460: patch bank of 194 bytes has no offset table entry for program 60, which the song selects"},
      {"patch past the bank", nullptr, [](Layout& l) { l.image[l.bank + 4 + 4] = 150; },
       "patch of program 1 at bank offset 150 runs past the end of the patch bank (needs 90 bytes, 44 left)"},
      {"modulation past the bank", nullptr, [](Layout& l) { l.image[l.bank + 4 + 98 + 89] = 3; },
       "patch of program 1: its 3 modulation entries run past the end of the patch bank (needs 9 bytes, 6 left)"},
      {"voice limit 0", nullptr, [](Layout& l) { l.image[l.bank + 4 + 8 + 88] = 0; },
       "patch of program 0: voice limit is 0 (at least 1 needed)"},
      {"too many lyrics", nullptr, [](Layout& l) { putU32(l.image, l.lyrics + 4, 257); },
       "lyric table holds 257 strings, at most 256 are allowed"},
      {"lyric offsets past the block", nullptr, [](Layout& l) { putU32(l.image, l.lyrics + 4, 4); },
       "lyric table offsets run past the end of the lyric block (needs 20 bytes, 18 in the block)"},
      {"lyric string outside", nullptr, [](Layout& l) { putU32(l.image, l.lyrics + 12, 18); },
       "lyric string 1 at block offset 18 lies outside the 18-byte lyric block"},
      {"lyric not terminated", nullptr, [](Layout& l) { l.image.back() = 'x'; },
       "lyric string 1 is not terminated by a zero byte within the lyric block"},
      {"bytes after the end", nullptr, [](Layout& l) { l.image.push_back(0); }, "1 bytes follow the lyric block"},
      {"stream too large",
       [](SongSource& s) {
         // Puts 2100 notes on one tick. Even at two data bytes a note that is 4200 bytes, more
         // than the buffer holds. The mask keeps the note numbers within 0-127.
         for (int i = 0; i < 2100; ++i) s.channels[3].notes.push_back({7, uint8_t(i & 127), 1});
       },
       nullptr, "the messages of tick 7 need more than the 4096-byte stream buffer"},
  };
  for (const Case& c : cases) {
    SongSource s = baseSong();
    // The song is changed before the layout is taken, so the offsets used by the byte change fit
    // the image that was really written.
    if (c.song) c.song(s);
    Layout l = layout(s);
    if (c.bytes) c.bytes(l);
    std::string error = checkBytes(l.image);
    EXPECT_EQ(error.rfind("song.img: offset ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ImageLoader, TicksMustStayBelowTheNoTickMark) {
  SongSource s = baseSong();
  // A gap holds at most 16777215 ticks, so it takes many entries to get near the end of the 32-bit
  // range. The last one here is at 256 * 16777215 = 4294967040, still accepted; the entry added
  // below, at 4294967295, is one tick past the limit.
  for (uint32_t i = 0; i < 257; ++i) s.channels[5].notes.push_back({i * 16777215u, 1, 1});
  EXPECT_EQ(checkBytes(songWrite(s)), "");
  s.channels[5].notes.push_back({0xFFFFFFFFu, 1, 0});
  EXPECT_NE(checkBytes(songWrite(s)).find("note lane of channel 6, entry 257: tick 4294967295 lies beyond the last tick 4294967294"),
            std::string::npos);
}

TEST(ImageLoader, NoSingleByteCorruptionCrashes) {
  Bytes image = layout(baseSong()).image;
  // Tries three values at each byte of the image. The result is ignored: only a crash or a
  // sanitizer report can fail this test.
  for (size_t at = 0; at < image.size(); ++at)
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0xFF)}) {
      Bytes b = image;
      b[at] = value;
      checkBytes(b);  // accepted or rejected, but never outside the bytes
    }
}

TEST(ImageLoader, ReadsFilesAndNamesMissingOnes) {
  LoadedSong song;
  std::string error;
  EXPECT_FALSE(loadSongImage("/nonexistent/song.img", song, error));
  EXPECT_EQ(error.rfind("/nonexistent/song.img: cannot open", 0), 0u) << error;
  std::string path = std::string(BW_BINARY_DIR) + "/image_loader_test.img";
  // Writes an undamaged image, so that the load has to succeed and the view can be compared with
  // the base song: two notes on channel 1, and "lo" as the second lyric.
  writeBinaryFile(path, layout(baseSong()).image);
  ASSERT_TRUE(loadSongImage(path, song, error)) << error;
  EXPECT_EQ(song.view.lanes[0][LaneNotes].count, 2u);
  EXPECT_STREQ(song.view.lyricSlots[1], "lo");
}

}  // namespace
