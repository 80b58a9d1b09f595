// songtool events: every sequencer step as the render takes it: FRAME TICK HEX.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/player.h"
#include "tools/command.h"
#include "toolkit/image_loader.h"

namespace {

constexpr uint32_t kChunkFrames = 1024;

void printStep(const Player& p, void*) {
  static const char digits[] = "0123456789abcdef";
  const Sequencer& s = p.sequencer;
  char hex[2 * kStreamCapacity + 1];
  for (uint32_t i = 0; i < s.streamLength; ++i) {
    hex[2 * i] = digits[s.stream[i] >> 4];
    hex[2 * i + 1] = digits[s.stream[i] & 15];
  }
  hex[2 * s.streamLength] = 0;
  std::printf("%llu %u %s\n", static_cast<unsigned long long>(p.framePosition), s.currentTick, hex);
}

bool parseRate(const char* text, int32_t& rate) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > kMaxSampleRate) return false;
  rate = int32_t(v);
  return true;
}

int eventsCommand(int argc, char** argv) {
  const char* path = nullptr;
  int32_t rate = 44100;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      if (!parseRate(argv[++i], rate)) {
        std::fprintf(stderr, "songtool events: --rate takes a rate from 1 to %d Hz, not '%s'\n", kMaxSampleRate, argv[i]);
        return 1;
      }
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      if (argv[i][0] == '-' && std::strcmp(argv[i], "--rate") != 0)
        std::fprintf(stderr, "songtool events: unknown option '%s'\n", argv[i]);
      std::fprintf(stderr, "usage: songtool events SONG.img [--rate HZ]\n");
      return 1;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: songtool events SONG.img [--rate HZ]\n");
    return 1;
  }
  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  if (!loadSongImage(path, song, error, rate)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  playerLoad(song.bytes.data(), rate);
  gPlayer.stepObserver = printStep;
  playerStart(0);
  std::vector<float> buffer(2 * kChunkFrames);
  while (playerIsPlaying()) playerRender(buffer.data(), kChunkFrames, 0);
  gPlayer.stepObserver = nullptr;
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

SONGTOOL_COMMAND("events", "events SONG.img [--rate HZ]", eventsCommand);
