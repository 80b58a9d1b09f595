// The program: play the linked-in song while the box is open, then fade out.
#include <windows.h>
#include "player/player.h"
#include "shell/song_data.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (kSongImageSize) playerInit(kSongImage, 44100);
  playerStart(0);
  MessageBoxA(nullptr, "Brackwater", "Olm/KV^PNZ", MB_OK);
  playerFade(1000);
  while (playerIsPlaying()) Sleep(5);
  return 0;
}
