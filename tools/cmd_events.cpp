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

// Renders a song image and throws the sound away, keeping one line of text for each step the
// player reports. eventsCommand loads the image, hooks printStep into the global player and
// renders chunks until playing ends. The observer is set before playerStart, so steps taken during
// the start are not missed, and is cleared after the loop.
constexpr uint32_t kChunkFrames = 1024;

void printStep(const Player& p, void*) {
  static const char digits[] = "0123456789abcdef";
  const Sequencer& s = p.sequencer;
  // Two digits a byte plus the terminator, enough while streamLength is at most kStreamCapacity.
  // Bytes 0x90 0x3c print as 903c.
  char hex[2 * kStreamCapacity + 1];
  for (uint32_t i = 0; i < s.streamLength; ++i) {
    hex[2 * i] = digits[s.stream[i] >> 4];
    hex[2 * i + 1] = digits[s.stream[i] & 15];
  }
  hex[2 * s.streamLength] = 0;
  std::printf("%llu %u %s\n", static_cast<unsigned long long>(p.framePosition), s.currentTick, hex);
}

const CommandSpec kSpec{"events", "SONG.img", 1, 1,
                        "prints every sequencer step as FRAME TICK HEX, in the order and at the frame a render "
                        "takes it",
                        {{"--rate", "HZ", "the sample rate frames count at, 1 to 96468 (default 44100)"}}};

int eventsCommand(const CommandLine& args) {
  long long rate = 44100;
  if (!args.integer("--rate", 1, kMaxSampleRate, rate, "a rate from 1 to 96468 Hz")) return 1;
  const std::string path = args.arguments()[0];
  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  if (!loadSongImage(path, song, error, int32_t(rate))) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  playerLoad(song.bytes.data(), int32_t(rate));
  gPlayer.stepObserver = printStep;
  playerStart(0);
  std::vector<float> buffer(2 * kChunkFrames);
  while (playerIsPlaying()) playerRender(buffer.data(), kChunkFrames, 0);
  gPlayer.stepObserver = nullptr;
  // Buffered output can still fail here, on a full disk for example, so the flush decides the exit
  // code.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, eventsCommand);
