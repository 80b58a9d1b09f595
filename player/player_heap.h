// The Player's heap, for the timing table and an unpacked song: the process heap on Windows,
// where a program may link no C runtime, the C library's elsewhere.
#pragma once
#include <cstddef>

void* playerHeapAlloc(size_t bytes);  // null when out of memory
void playerHeapFree(void* block);     // null is fine
