// songtool play: plays a song image through the sound device with live channel meters.
#if defined(BW_HAVE_AUDIO_OUT) && !defined(_WIN32)
#include <poll.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <string>
#include "audio_out/audio_out.h"
#include "audio_out/audio_out_state.h"
#include "player/player.h"
#include "tools/command.h"
#include "tools/lib/image_loader.h"

namespace {

constexpr int32_t kRate = 44100;

// One character per channel for a mean-square level: blank below -60 dB, full at 0 dB.
char meterChar(float left, float right) {
  static const char kSteps[] = " .:-=+*#%@";
  float ms = left > right ? left : right;
  if (!(ms > 1e-6f)) return kSteps[0];
  float db = 10.0f * std::log10(ms);  // display only; never reaches the samples
  int i = int((db + 60.0f) / 60.0f * 9.0f + 1.0f);
  if (i < 1) i = 1;
  if (i > 9) i = 9;
  return kSteps[i];
}

void showStatus(const char* state) {
  char meters[17];
  for (int c = 0; c < 16; ++c) {
    float l = 0.0f, r = 0.0f;
    playerGetLevel(c, l, r);
    meters[c] = meterChar(l, r);
  }
  meters[16] = 0;
  int32_t pos = audioPlayPosition();
  double seconds = pos > 0 ? pos / 4.0 / kRate : 0.0;
  int minutes = int(seconds / 60.0);
  std::printf("\r %3d:%04.1f  |%s|  %-8s", minutes, seconds - minutes * 60.0, meters, state);
  std::fflush(stdout);
}

// True once a line (or any input that ends with Enter) has been typed; end of input only
// stops listening.
bool enterPressed(bool& inputOpen, int waitMs) {
  if (!inputOpen) {
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return false;
  }
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  char buf[256];
  ssize_t n = read(0, buf, sizeof buf);
  if (n <= 0) {
    inputOpen = false;
    return false;
  }
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == '\n') return true;
  return false;
}

int play(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: songtool play SONG.img\n");
    return 1;
  }
  const char* path = argv[1];
  // The Player reads the image in place: it must outlive playback.
  static LoadedSong song;
  std::string error;
  if (!loadSongImage(path, song, error, kRate)) {
    std::fprintf(stderr, "songtool play: %s\n", error.c_str());
    return 1;
  }
  playerInit(song.bytes.data(), kRate);
  if (!gAudioOut.lockReady) {
    std::fprintf(stderr, "songtool play: no audio device could be opened\n");
    return 1;
  }
  playerStart(0);
  if (!playerIsPlaying()) {
    std::fprintf(stderr, "songtool play: '%s' was not accepted by the player\n", path);
    audioClose();
    return 1;
  }
  std::printf("playing %s; Enter stops\n", path);
  bool inputOpen = true;
  while (playerIsPlaying()) {
    showStatus("playing");
    if (enterPressed(inputOpen, 50)) break;
  }
  playerFade(1000);
  while (gPlayer.transportState.load() != Stopped) {
    showStatus("fading");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // What was rendered last still has a buffer's length to play.
  for (int i = 0; i < 9; ++i) {
    showStatus("fading");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  showStatus("stopped");
  std::printf("\n");
  audioClose();
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("play", "play SONG.img   play through the sound device (Enter stops)", play);
#endif
