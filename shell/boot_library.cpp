// The first code of a program linked with the library in the self-unpacking layout: unpacks
// the program and runs its entry, introEntry. A damaged program never runs: a box says so.
#include <windows.h>

#include "shell/boot_unpack.h"

extern "C" void introEntry();

extern "C" void introBoot() {
  if (bootUnpack()) {
    introEntry();
    ExitProcess(0);
  }
  MessageBoxA(nullptr, "This program is damaged.", nullptr, MB_OK | MB_ICONERROR);
  ExitProcess(1);
}
