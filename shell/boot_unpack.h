// The loader's one step: unpacking the packed part of the program it opens.
#pragma once

// Unpacks the program's code, constants and data (packed behind the loader, see
// packed_player.h) into the pages reserved for them, checks them against their check value,
// and makes the code executable and read-only and the constants read-only. False when the
// stream is missing or damaged; the packed part must not run then.
bool bootUnpack();
