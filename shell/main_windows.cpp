// The program: play the linked-in song while the box is open, then fade out.
#include <windows.h>
#include "player/player.h"
#include "shell/song_data.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef BW_FIXED_LFO_SEED
  // The checking build: sample-and-hold LFOs seeded as in an offline render.
  playerFixSeed(BW_FIXED_LFO_SEED);
#endif
  if (kSongImageSize) playerInit(kSongImage, 44100);
  playerStart(0);
  MessageBoxA(nullptr, "Brackwater", "Olm/KV^PNZ", MB_OK);
  bool wasPlaying = playerIsPlaying();
  playerFade(1000);
  // Only a running output renders the fade; without one (no device) nothing would end it.
  // A stalled device must not hold the process either: the fade takes 1000 ms of output.
  for (int waited = 0; gPlayer.audioAttached && playerIsPlaying() && waited < 3000; waited += 5)
    Sleep(5);
  // The frames rendered last are a buffer (372 ms) and the device's own latency ahead of
  // what is heard: let them play, or the fade would be cut off at a third of its level.
  if (wasPlaying && gPlayer.audioAttached) Sleep(600);
  return 0;
}
