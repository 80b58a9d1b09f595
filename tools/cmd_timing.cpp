// songtool timing: the table of 32nd notes, one line per entry: INDEX TIME BAR STEP STEPSPERBAR.
#include <cstdio>
#include <string>

#include "player/player.h"
#include "tools/command.h"
#include "toolkit/image_loader.h"

namespace {

int timingCommand(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: songtool timing SONG.img\n");
    return 1;
  }
  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  if (!loadSongImage(argv[1], song, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  playerLoad(song.bytes.data(), 44100);
  const uint32_t count = playerBuildTimingTable();
  const TimingEntry* t = playerTimingTable();
  if (!t) {
    std::fprintf(stderr, "%s: no timing table could be built\n", argv[1]);
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t w = t[i].positionWord;
    std::printf("%u %d %u %u %u\n", i, t[i].time, w >> 16, (w >> 8) & 0xFF, w & 0xFF);
  }
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("timing", "timing SONG.img", timingCommand);
