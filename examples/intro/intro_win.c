/* The intro on Windows: a GDI window whose pictures follow the music; Escape fades out and quits. */
#include <windows.h>

#include "brackwater.h"
#include "scene.h"
#include "song.h" /* songtool export SONG -o song.h */

#define WIDTH 640
#define HEIGHT 360


extern IMAGE_DOS_HEADER __ImageBase; /* this program's module, from the linker */

/* In black and white, with raster operations alone: the flash is a white band across the
   middle, the whole height on a bar's first beat; the level bars invert what is under them. */
static void draw(HDC dc, const Scene* scene) {
  char text[24];
  int c, flash = (int)(scene->flash * HEIGHT);
  PatBlt(dc, 0, 0, WIDTH, HEIGHT, BLACKNESS);
  PatBlt(dc, 0, (HEIGHT - flash) / 2, WIDTH, flash, WHITENESS);
  for (c = 0; c < 16; ++c) {
    int h = (int)(scene->level[c] * (HEIGHT - 80));
    PatBlt(dc, 40 + c * 36, HEIGHT - 30 - h, 28, h, DSTINVERT);
  }
  TextOutA(dc, 40, 20, text, sceneCounter(scene, text));
}

static LRESULT CALLBACK windowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  /* Escape or closing the window (Alt+F4): the intro's loop fades out and ends. */
  if ((m == WM_KEYDOWN && wp == VK_ESCAPE) || m == WM_CLOSE) PostQuitMessage(0);
  else return DefWindowProcA(w, m, wp, lp);
  return 0;
}

static int run(void) {
  Scene scene;
  int quitting = 0;
  WNDCLASSA wc;
  HWND w;
  MSG msg;
  HDC dc;
  ZeroMemory(&scene, sizeof scene);
  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = windowProc;
  wc.style = CS_OWNDC; /* one device context for the window's life */
  wc.hInstance = (HINSTANCE)&__ImageBase;
  wc.lpszClassName = "brackwater_intro";
  RegisterClassA(&wc);
  /* The picture is drawn from the window's corner; its frame takes a little of it. */
  w = CreateWindowA(wc.lpszClassName, "Brackwater intro", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                    CW_USEDEFAULT, WIDTH, HEIGHT, 0, 0, wc.hInstance, 0);
  /* The song plays from the moment the window is there. */
  dc = GetDC(w);
  playerInitPacked(song, song_size, 44100);
  playerStart(0);
  for (;;) {
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT && !quitting) {
        playerFade(1000);
        quitting = 1;
      }
      DispatchMessageA(&msg);
    }
    /* The fade is rendered a buffer ahead of the ear: let it be heard to the end. */
    if (quitting && !playerIsPlaying() && !sceneStillHeard(&scene)) {
      Sleep(200);
      return 0;
    }
    sceneUpdate(&scene);
    draw(dc, &scene);
    Sleep(15);
  }
}

#ifdef INTRO_NO_C_RUNTIME
/* Built without the C runtime: the program starts here. */
void introEntry(void) { ExitProcess((UINT)run()); }
#else
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  (void)instance, (void)previous, (void)command, (void)show;
  return run();
}
#endif
