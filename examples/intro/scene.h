/* What the intro shows, from the player's clock: a flash on every beat and a bigger one on
   every bar, a level bar per channel and the bar:step counter. Shared by both windows. */
#ifndef INTRO_SCENE_H
#define INTRO_SCENE_H
#include "brackwater.h"

#define SCENE_STEPS_PER_BEAT 8 /* a quarter note is eight 32nd notes */

typedef struct Scene {
  int bar, step, stepsPerBar; /* where the music heard now is */
  int beat;                   /* the beat last flashed, counted over the song */
  float flash;                /* 0 dark, 1 the full flash of a bar's first beat */
  float level[16];            /* each channel's loudness, 0 (-60 dB and below) to 1 (0 dB) */
  int lastHeard, stillFor;    /* the position heard, and for how many pictures it has not moved */
} Scene;

/* 10 log10(x) / 60 + 1 for x > 0, from the float's exponent and a straight line through its
   mantissa: close enough to the ear for a bar of pixels, and no maths library needed. */
static float sceneLoudness(float meanSquare) {
  union { float f; unsigned u; } v;
  float log2x, h;
  if (!(meanSquare > 1e-6f)) return 0.0f;
  v.f = meanSquare;
  log2x = (float)((int)((v.u >> 23) & 255) - 127);
  v.u = (v.u & 0x007FFFFFu) | 0x3F800000u;
  log2x += v.f - 1.0f;
  h = log2x * 3.0103f / 60.0f + 1.0f;
  return h < 0.0f ? 0.0f : h > 1.0f ? 1.0f : h;
}

/* Called once a picture: a new beat flashes, an old flash fades. */
static void sceneUpdate(Scene* s) {
  int c, beat;
  playerMusicalPosition(&s->bar, &s->step, &s->stepsPerBar);
  beat = s->stepsPerBar ? s->bar * 64 + s->step / SCENE_STEPS_PER_BEAT : -1;
  if (beat >= 0 && beat != s->beat) s->flash = s->step < SCENE_STEPS_PER_BEAT ? 1.0f : 0.45f;
  else s->flash *= 0.88f;
  s->beat = beat;
  for (c = 0; c < 16; ++c) {
    float left, right;
    playerGetLevel(c, &left, &right);
    s->level[c] = sceneLoudness(left > right ? left : right);
  }
}

/* Once a fade has ended: 1 while the output still plays its last frames. The position heard
   stops at the end of what was rendered, a buffer after the fade ended; when it has stood
   still for ten pictures, everything has been heard. */
static int sceneStillHeard(Scene* s) {
  int heard = playerPosition();
  s->stillFor = heard == s->lastHeard ? s->stillFor + 1 : 0;
  s->lastHeard = heard;
  return s->stillFor < 10;
}

/* "bar:step" with the bar from 1, as a musician counts; empty before the music is heard. */
static int sceneCounter(const Scene* s, char* text) {
  char digits[12];
  int n = 0, k, v;
  if (!s->stepsPerBar) return 0;
  for (v = s->bar + 1, k = 0; v || !k; v /= 10) digits[k++] = (char)('0' + v % 10);
  while (k) text[n++] = digits[--k];
  text[n++] = ':';
  for (v = s->step + 1, k = 0; v || !k; v /= 10) digits[k++] = (char)('0' + v % 10);
  while (k) text[n++] = digits[--k];
  text[n] = 0;
  return n;
}
#endif
