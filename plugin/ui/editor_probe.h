// Whether the editor's window can draw here: a display with OpenGL, asked before a host is given a window.
#pragma once

// Makes and throws away what the window needs, an OpenGL context on a hidden window (Windows)
// or a display with GLX (X11). False without one (a system or virtual display without OpenGL,
// no display at all): the plugin then offers no window, as the framework's window would fail
// there and take the host with it, and the sound plays on.
bool editorCanDraw();
