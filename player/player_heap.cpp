// The Player's heap over the process heap (Windows) or the C library's (elsewhere).
#include "player/player_heap.h"

#ifdef _WIN32
#include <windows.h>

void* playerHeapAlloc(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }
void playerHeapFree(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
#else
#include <cstdlib>

void* playerHeapAlloc(size_t bytes) { return std::malloc(bytes); }
void playerHeapFree(void* block) { std::free(block); }
#endif
