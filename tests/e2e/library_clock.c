/* A C program on the Windows player library, as its README links it: damaged songs refused
   with nothing started, then the exported fixture song played with the seed of a render while
   the clock is sampled: wall time since the output opened, playerPosition and
   playerMusicalPosition, one line each. Ends with the 1000 ms fade. Built with the C runtime
   (main), or without one in the self-unpacking layout (introEntry, CLOCK_NO_C_RUNTIME): it
   writes through the system alone either way. */
#include <stdarg.h>
#include <windows.h>

#include "brackwater.h"

extern const unsigned char song[];
extern const unsigned song_size;

static unsigned char copy[1 << 16];

static void say(const char* format, ...) {
  char line[160];
  DWORD written;
  va_list args;
  va_start(args, format);
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)wvsprintfA(line, format, args), &written, 0);
  va_end(args);
}

static int refused(const unsigned char* packed, unsigned size) {
  if (playerInitPacked(packed, size, 44100) != 0) return 0;
  playerStart(0);
  return !playerIsPlaying();
}

static int run(void) {
  LARGE_INTEGER frequency, start, now;
  int i, n = 0;
  if (song_size > sizeof copy) return 2;
  /* Refused: cut short, a spoilt check value, a spoilt byte of the packed image, an image
     given as playerInit's. */
  CopyMemory(copy, song, song_size);
  n += refused(copy, song_size - 1);
  copy[8] ^= 0x5A;
  n += refused(copy, song_size);
  copy[8] ^= 0x5A;
  copy[song_size - 40] ^= 0x5A;
  n += refused(copy, song_size);
  n += playerInit(song, 44100) == 0;
  say("refused %d of 4\n", n);

  playerFixSeed(0);
  if (!playerInitPacked(song, song_size, 44100)) {
    say("the packed song was refused\n");
    return 1;
  }
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  playerStart(0);
  for (i = 0; i < 90; ++i) {
    int position, bar, step, steps, tenths;
    Sleep(50);
    QueryPerformanceCounter(&now);
    position = playerPosition();
    playerMusicalPosition(&bar, &step, &steps);
    /* wall time in tenths of a millisecond, written as milliseconds */
    tenths = (int)((now.QuadPart - start.QuadPart) * 10000 / frequency.QuadPart);
    say("clock %d.%d %d %d %d %d\n", tenths / 10, tenths % 10, position, bar, step, steps);
  }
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

#ifdef CLOCK_NO_C_RUNTIME
void introEntry(void) { ExitProcess((UINT)run()); }
#else
int main(void) { return run(); }
#endif
