// songtool timing: the table of 32nd notes, one line per entry: INDEX TIME BAR STEP STEPSPERBAR.
#include <cstdio>
#include <string>

#include "player/player.h"
#include "tools/command.h"
#include "toolkit/image_loader.h"

namespace {

const CommandSpec kSpec{"timing", "SONG.img", 1, 1,
                        "prints the table of 32nd notes: INDEX TIME BAR STEP STEPSPERBAR (bars from 0)", {}};

int timingCommand(const CommandLine& args) {
  const std::string path = args.arguments()[0];
  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  if (!loadSongImage(path, song, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  playerLoad(song.bytes.data(), 44100);
  const uint32_t count = playerBuildTimingTable();
  const TimingEntry* t = playerTimingTable();
  if (!t) {
    std::fprintf(stderr, "%s: no timing table could be built\n", path.c_str());
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t w = t[i].positionWord;
    std::printf("%u %d %u %u %u\n", i, t[i].time, w >> 16, (w >> 8) & 0xFF, w & 0xFF);
  }
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, timingCommand);
