/* The player library as a C program links it: the header as C89, damaged songs refused with
   nothing started, both forms of an exported song played, and the clock heard on the output. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "brackwater.h"

extern const unsigned char fixturePacked[];
extern const unsigned fixturePacked_size;
extern const unsigned char fixtureRaw[];
extern const unsigned fixtureRaw_size;

static int failures;
#define CHECK(cond, what)                                 \
  do {                                                    \
    if (!(cond)) {                                        \
      printf("FAIL: %s (line %d)\n", what, __LINE__);     \
      ++failures;                                         \
    }                                                     \
  } while (0)

static unsigned char copy[1 << 16];

/* A refused song leaves nothing to start, fade or time. */
static void expectNothingStarted(const char* what) {
  int bar = 1, step = 1, steps = 1;
  playerStart(0);
  CHECK(!playerIsPlaying(), what);
  CHECK(playerFade(1000) == 0, what);
  CHECK(playerBuildTimingTable() == 0 && playerTimingTable() == 0, what);
  playerMusicalPosition(&bar, &step, &steps);
  CHECK(bar == 0 && step == 0 && steps == 0, what);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static void sleepMs(long ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&t, 0);
}

int main(int argc, char** argv) {
  struct { const char* what; unsigned at; unsigned char value; } rawDamage[] = {
      {"ticks per quarter 0", 0, 0},     /* with the next byte, the header's first word */
      {"a tempo map past any file", 8, 0xFF},
  };
  /* size: the bytes given (0: all but the last, -1: all); flip: the byte spoilt (0: none,
     negative: counted from the end) */
  struct { const char* what; int size; int flip; } packedDamage[] = {
      {"a packed song cut short", 0, 0},
      {"its header only", 24, 0},
      {"a byte of the image's check value", -1, 8},
      {"a byte inside the packed image", -1, -40},
  };
  unsigned i;
  int clockCheck = argc > 1 && strcmp(argv[1], "--clock") == 0;

  /* playerInit refuses what does not validate, and rates the output cannot play. */
  CHECK(playerInit(0, 44100) == 0, "a null image");
  expectNothingStarted("a null image");
  CHECK(playerInit(fixturePacked, 44100) == 0, "the packed form given as an image");
  expectNothingStarted("the packed form given as an image");
  CHECK(playerInit(fixtureRaw, 48000) == 0, "a rate the output does not play");
  expectNothingStarted("a rate the output does not play");
  for (i = 0; i < sizeof rawDamage / sizeof rawDamage[0]; ++i) {
    memcpy(copy, fixtureRaw, fixtureRaw_size);
    copy[rawDamage[i].at] = rawDamage[i].value;
    copy[rawDamage[i].at + 1] = rawDamage[i].value;
    CHECK(playerInit(copy, 44100) == 0, rawDamage[i].what);
    expectNothingStarted(rawDamage[i].what);
  }
  /* playerInitPacked refuses a packed song whose size, check value or image is damaged. */
  CHECK(playerInitPacked(0, fixturePacked_size, 44100) == 0, "a null packed song");
  for (i = 0; i < sizeof packedDamage / sizeof packedDamage[0]; ++i) {
    int size = packedDamage[i].size, flip = packedDamage[i].flip;
    unsigned given = size == 0 ? fixturePacked_size - 1 : size < 0 ? fixturePacked_size : (unsigned)size;
    memcpy(copy, fixturePacked, fixturePacked_size);
    if (flip) copy[flip > 0 ? (unsigned)flip : fixturePacked_size - (unsigned)-flip] ^= 0x5A;
    CHECK(playerInitPacked(copy, given, 44100) == 0, packedDamage[i].what);
    expectNothingStarted(packedDamage[i].what);
  }

  /* Both forms play; the table starts at time 0 in bar 0 of a 4/4 bar. */
  CHECK(playerInit(fixtureRaw, 44100) == 1, "the image");
  CHECK(playerInitPacked(fixturePacked, fixturePacked_size, 44100) == 1, "the packed song");
  CHECK(playerBuildTimingTable() > 32, "the timing table");
  CHECK(playerTimingTable()[0].time == 0 && playerTimingTable()[0].positionWord == 32, "the table's first entry");
  CHECK(playerTimingTable()[32].positionWord == (1u << 16 | 32), "the table's second bar");
  playerStart(0);
  CHECK(playerIsPlaying(), "playing");

  /* With an output (SDL's dummy device plays in real time), what is heard lags the start by
     the output's buffer of 372 ms and then follows the wall clock. */
  if (clockCheck) {
    double start = now(), elapsed;
    int position, bar, step, steps;
    sleepMs(1500);
    position = playerPosition();
    elapsed = now() - start;
    printf("after %.0f ms: position %d ms\n", elapsed, position);
    CHECK(position <= elapsed - 372 + 50 && position >= elapsed - 372 - 400, "the position heard");
    playerMusicalPosition(&bar, &step, &steps);
    /* 120 bpm in 4/4: a 32nd note lasts 62.5 ms, and the table's times are truncated */
    CHECK(steps == 32 && bar * 32 + step - position * 2 / 125 <= 1 && position * 2 / 125 - (bar * 32 + step) <= 0,
          "the musical position at 120 bpm");
    /* After a fade the position heard runs on to the fade's end, a buffer later, and stays. */
    CHECK(playerFade(100) == 4410, "the fade's length");
    while (playerIsPlaying()) sleepMs(5);
    sleepMs(700);
    position = playerPosition();
    sleepMs(200);
    printf("after the fade: position %d ms, then %d ms\n", position, playerPosition());
    CHECK(position == playerPosition(), "the position after the fade stays");
    CHECK(position >= elapsed - 372 + 100 - 400 && position <= now() - start, "the position where the fade ended");
  }
  playerStop();
  CHECK(!playerIsPlaying(), "stopped");
  printf(failures ? "library test: %d failed\n" : "library test: OK\n", failures);
  return failures != 0;
}
