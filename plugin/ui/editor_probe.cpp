// Whether the editor's window can draw here: an OpenGL context on a hidden window (Windows), a display with GLX (X11).
#include "plugin/ui/editor_probe.h"

#ifdef _WIN32
#include <windows.h>

// Tries the steps a real editor window depends on and reports whether they work, leaving nothing
// open. On Windows it makes a window that is never shown, gives it a pixel format and asks for an
// OpenGL context; elsewhere it opens the default X display and asks for the GLX extension.
bool editorCanDraw() {
  HINSTANCE module = nullptr;
  // Looks the module up by this function's own address, so the class belongs to the plugin's
  // library and not to the host's executable. The reference count stays as it was, so nothing has
  // to be freed.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&editorCanDraw), &module);
  WNDCLASSA type = {};
  type.style = CS_OWNDC;
  type.lpfnWndProc = DefWindowProcA;
  type.hInstance = module;
  type.lpszClassName = "BrackwaterDrawProbe";
  // The class stays registered after the first call, so a later call finds it there and goes on.
  const bool registered = RegisterClassA(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  HWND window = registered ? CreateWindowA(type.lpszClassName, "", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, module,
                                           nullptr)
                           : nullptr;
  if (!window) return false;
  HDC dc = GetDC(window);
  // The basic format the framework asks for first.
  PIXELFORMATDESCRIPTOR format = {};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 24;
  format.cAlphaBits = 8;
  format.iLayerType = PFD_MAIN_PLANE;
  const int chosen = dc ? ChoosePixelFormat(dc, &format) : 0;
  HGLRC context = chosen && SetPixelFormat(dc, chosen, &format) ? wglCreateContext(dc) : nullptr;
  const bool ok = context != nullptr;
  if (context) wglDeleteContext(context);
  if (dc) ReleaseDC(window, dc);
  DestroyWindow(window);
  return ok;
}

#else
#include <GL/glx.h>
#include <X11/Xlib.h>

bool editorCanDraw() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int error = 0, event = 0;
  const bool ok = glXQueryExtension(display, &error, &event);
  XCloseDisplay(display);
  return ok;
}
#endif
