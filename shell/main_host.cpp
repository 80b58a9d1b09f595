// The program on the host: play the linked-in song while the box is open, then fade out.
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include "player/player.h"
#include "player/version.h"
#include "shell/song_data.h"

namespace {

const char kText[] = "Brackwater";
const char kCaption[] = "Olm/KV^PNZ";

// A real dialog where there is a display; otherwise the same box on the terminal, closed by
// Enter or by the end of input.
void showBox() {
  if (SDL_ShowSimpleMessageBox(0, kCaption, kText, nullptr) == 0) return;
  std::printf("%s\n%s\n[ OK ]\n", kText, kCaption);
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("brackwater %s (revision %s)\n", bwVersion(), bwRevision());
    return 0;
  }
#ifdef BW_FIXED_LFO_SEED
  // The checking build: sample-and-hold LFOs seeded as in an offline render.
  playerFixSeed(BW_FIXED_LFO_SEED);
#endif
  if (kSongImageSize) playerInit(kSongImage, 44100);
  if (!gPlayer.audioAttached)
    std::fprintf(stderr, "brackwater: no sound device could be opened: the song plays in silence\n");
  playerStart(0);
  showBox();
  bool wasPlaying = playerIsPlaying();
  playerFade(1000);
  // Only a running output renders the fade; without one (no device) nothing would end it.
  // A stalled device must not hold the process either: the fade takes 1000 ms of output.
  for (int waited = 0; gPlayer.audioAttached && playerIsPlaying() && waited < 3000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The frames rendered last are a buffer (372 ms) and the device's own latency ahead of
  // what is heard: let them play, or the fade would be cut off at a third of its level.
  if (wasPlaying && gPlayer.audioAttached) std::this_thread::sleep_for(std::chrono::milliseconds(600));
  return 0;
}
