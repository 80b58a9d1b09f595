/* A C program on the Windows player library, as its README links it: damaged songs refused
   with nothing started, then the exported fixture song played with the seed of a render while
   the clock is sampled: wall time since the output opened, playerPosition and
   playerMusicalPosition, one line each. Ends with the 1000 ms fade. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "brackwater.h"

extern const unsigned char song[];
extern const unsigned song_size;

static unsigned char copy[1 << 16];

static int refused(const unsigned char* packed, unsigned size) {
  if (playerInitPacked(packed, size, 44100) != 0) return 0;
  playerStart(0);
  return !playerIsPlaying();
}

int main(void) {
  LARGE_INTEGER frequency, start, now;
  int i, n = 0;
  if (song_size > sizeof copy) return 2;
  /* Refused: cut short, a spoilt check value, a spoilt byte of the packed image, an image
     given as playerInit's. */
  memcpy(copy, song, song_size);
  n += refused(copy, song_size - 1);
  copy[8] ^= 0x5A;
  n += refused(copy, song_size);
  copy[8] ^= 0x5A;
  copy[song_size - 40] ^= 0x5A;
  n += refused(copy, song_size);
  n += playerInit(song, 44100) == 0;
  printf("refused %d of 4\n", n);
  fflush(stdout);

  playerFixSeed(0);
  if (!playerInitPacked(song, song_size, 44100)) {
    printf("the packed song was refused\n");
    return 1;
  }
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  playerStart(0);
  for (i = 0; i < 90; ++i) {
    int position, bar, step, steps;
    double ms;
    Sleep(50);
    QueryPerformanceCounter(&now);
    position = playerPosition();
    playerMusicalPosition(&bar, &step, &steps);
    ms = (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
    printf("clock %.1f %d %d %d %d\n", ms, position, bar, step, steps);
  }
  fflush(stdout);
  playerFade(1000);
  while (playerIsPlaying()) Sleep(10);
  /* The fade's last frames were rendered a buffer ahead of the ear: the position heard stops
     once it reaches them; then the sound server's own latency. */
  for (n = playerPosition(), i = 0; i < 200; ++i) {
    int heard;
    Sleep(20);
    heard = playerPosition();
    if (heard == n) break;
    n = heard;
  }
  Sleep(400);
  return 0;
}
