/* The intro on Linux: an SDL window whose pictures follow the music; Escape fades out and quits. */
#include <SDL.h>

#include "brackwater.h"
#include "scene.h"
#include "song.h" /* songtool export SONG -o song.h */

#define WIDTH 640
#define HEIGHT 360

/* Seven-segment digits and a colon, since SDL draws no text: a, b, c, d, e, f, g as bits. */
static void drawText(SDL_Renderer* r, const char* text, int x, int y) {
  static const unsigned char segments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  static const SDL_Rect parts[7] = {{2, 0, 12, 3}, {13, 2, 3, 12}, {13, 15, 3, 12}, {2, 26, 12, 3},
                                    {0, 15, 3, 12}, {0, 2, 3, 12},  {2, 13, 12, 3}};
  for (; *text; ++text) {
    int i;
    if (*text == ':') {
      SDL_Rect dot1 = {x + 2, y + 8, 3, 3}, dot2 = {x + 2, y + 19, 3, 3};
      SDL_RenderFillRect(r, &dot1);
      SDL_RenderFillRect(r, &dot2);
      x += 10;
      continue;
    }
    for (i = 0; i < 7; ++i)
      if (segments[*text - '0'] >> i & 1) {
        SDL_Rect p = parts[i];
        p.x += x;
        p.y += y;
        SDL_RenderFillRect(r, &p);
      }
    x += 22;
  }
}

int main(int argc, char** argv) {
  Scene scene;
  SDL_Window* window;
  SDL_Renderer* r;
  int quitting = 0;
  (void)argc, (void)argv;
  SDL_memset(&scene, 0, sizeof scene);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_Log("no window: %s", SDL_GetError());
    return 1;
  }
  window = SDL_CreateWindow("Brackwater intro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WIDTH, HEIGHT, 0);
  r = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : 0;
  if (!r) {
    SDL_Log("no window: %s", SDL_GetError());
    return 1;
  }
  playerInitPacked(song, song_size, 44100);
  playerStart(0);
  for (;;) {
    SDL_Event e;
    char text[24];
    int c, shade;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) {
        /* The music fades out, then the intro ends. */
        if (!quitting) playerFade(1000);
        quitting = 1;
      }
    /* The fade is rendered a buffer ahead of the ear: let it be heard to the end. */
    if (quitting && !playerIsPlaying() && !sceneStillHeard(&scene)) {
      SDL_Delay(200);
      break;
    }
    sceneUpdate(&scene);
    shade = (int)(scene.flash * 200.0f);
    SDL_SetRenderDrawColor(r, (Uint8)(shade / 3), (Uint8)(shade / 2), (Uint8)shade, 255);
    SDL_RenderClear(r);
    SDL_SetRenderDrawColor(r, 240, 200, 60, 255);
    for (c = 0; c < 16; ++c) {
      int h = (int)(scene.level[c] * (HEIGHT - 80));
      SDL_Rect bar = {40 + c * 36, HEIGHT - 30 - h, 28, h};
      SDL_RenderFillRect(r, &bar);
    }
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    if (sceneCounter(&scene, text)) drawText(r, text, 40, 20);
    SDL_RenderPresent(r);
    SDL_Delay(10);
  }
  SDL_Quit();
  return 0;
}
