// The self-unpacking player: packing the linked player's code, constants and data behind its
// loader, and checking a packed player before a song is added to it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlayerPackInfo {
  uint32_t loaderBytes;    // the loader's code and constants, unpacked
  uint32_t unpackedBytes;  // the player's code, constants and data
  uint32_t packedBytes;    // their packed stream
};

// `linked` is the player, or a program linked with the player library, as the linker wrote it
// with shell/player.ld (sections .text, .rdata, .data, .bss, .boot in that order). `out` gets the program that unpacks .text to .data at
// start-up: one uninitialised, writable section in their place, and the loader (with the
// import tables) and the packed stream behind it.
bool playerPack(const std::vector<uint8_t>& linked, std::vector<uint8_t>& out, PlayerPackInfo& info,
                std::string& error);

// Checks that `stub` is a self-unpacking player whose packed stream unpacks whole, to the
// bytes its check value names, inside the pages reserved for it. The unpacking needs at most
// 32 times the stub's size.
bool playerCheck(const std::vector<uint8_t>& stub, PlayerPackInfo& info, std::string& error);
