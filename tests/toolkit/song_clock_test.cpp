// Bars and beats on the playback clock, and the positions --start reads.
#include "toolkit/song_clock.h"

#include <gtest/gtest.h>

#include "toolkit/image_loader.h"

namespace {

// The fixture: two bars of 4/4 at 120 bpm, then 3/4 at 150 bpm; its first event is on tick 0.
std::vector<BeatPoint> fixtureBeats() {
  static LoadedSong song;
  std::string error;
  EXPECT_TRUE(loadSongImage(BW_SOURCE_DIR "/songs/fixtures/fixture.img", song, error)) << error;
  playerLoad(song.bytes.data(), 44100);
  const uint32_t count = playerBuildTimingTable();
  return songBeats(song.view, playerTimingTable(), count);
}

struct PositionCase {
  const char* text;
  int32_t ms;         // when it parses
  const char* error;  // else the start of the message
};

template <size_t N>
void expectPositions(const std::vector<BeatPoint>& beats, const PositionCase (&cases)[N]) {
  for (const PositionCase& c : cases) {
    int32_t ms = -1;
    std::string error;
    const bool ok = parseSongPosition(c.text, beats, ms, error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
    } else {
      EXPECT_TRUE(ok) << c.text << ": " << error;
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

TEST(SongClock, BeatsFollowTheTimeSignature) {
  const std::vector<BeatPoint> beats = fixtureBeats();
  ASSERT_EQ(beats.size(), 4u + 4u + 3u + 1u);
  EXPECT_EQ(barBeatText(beats[0]), "1:1");
  EXPECT_EQ(beats[5].ms, 2500.0);
  EXPECT_EQ(barBeatText(beats[5]), "2:2");
  EXPECT_EQ(beats[8].ms, 4000.0);
  EXPECT_TRUE(beats[8].barStart);
  EXPECT_EQ(barBeatText(beats[10]), "3:3");
  EXPECT_EQ(beats[10].ms, 4800.0);
  EXPECT_EQ(barBeatText(beatAt(beats, 4799.0)), "3:2");
  EXPECT_EQ(barBeatText(beatAt(beats, 4800.0)), "3:3");
  EXPECT_EQ(barBeatText(beatAt(beats, -5.0)), "1:1");
}

TEST(SongClock, PositionsAsMusiciansWriteThem) {
  const std::vector<BeatPoint> beats = fixtureBeats();
  const PositionCase cases[] = {
      {"1500", 1500, nullptr},
      {"0", 0, nullptr},
      {"1:05", 65000, nullptr},
      {"0:01.5", 1500, nullptr},
      {"10:00.25", 600250, nullptr},
      {"3:1", 4000, nullptr},
      {"2:2", 2500, nullptr},
      {"3:4", 0, "bar 3 has 3 beats, not 4"},
      {"99:1", 0, "the song has 4 bars, not 99"},
      {"0:1", 0, "takes milliseconds"},
      {"1:60", 0, "takes milliseconds"},
      {"1:5x", 0, "takes milliseconds"},
      {"1:05.", 0, "takes milliseconds"},
      {"-1", 0, "takes milliseconds"},
      {"", 0, "takes milliseconds"},
      {"3000000000", 0, "takes milliseconds"},
  };
  expectPositions(beats, cases);
}

// Beats past 9, in a song of two bars of 12/8 (an eighth every 250 ms): BAR.BEAT takes any
// beat, BAR:BEAT one digit, and two digits after a colon stay minutes and seconds, unless that
// time lies past the song while the bar and beat exist.
TEST(SongClock, BeatsBeyondNine) {
  std::vector<BeatPoint> beats;
  for (int i = 0; i < 24; ++i) beats.push_back({250.0 * i, 1 + i / 12, 1 + i % 12, i % 12 == 0});
  EXPECT_EQ(barBeatText(beats[8]), "1:9");
  EXPECT_EQ(barBeatText(beats[21]), "2.10");  // shown as it is typed back
  const PositionCase cases[] = {
      {"2.10", 5250, nullptr},
      {"1.12", 2750, nullptr},
      {"1.01", 0, nullptr},
      {"1:9", 2000, nullptr},
      {"0:05", 5000, nullptr},
      {"1.13", 0, "bar 1 has 12 beats, not 13"},
      {"3.1", 0, "the song has 2 bars, not 3"},
      {"1:12", 0, "'1:12' is minutes and seconds, past the song's end; bar 1, beat 12 is written 1.12"},
      {"1.", 0, "takes milliseconds"},
      {".3", 0, "takes milliseconds"},
      {"1.2.3", 0, "takes milliseconds"},
      {"0.4", 0, "takes milliseconds"},
  };
  expectPositions(beats, cases);
}

}  // namespace
