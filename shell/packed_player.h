// The packed player the loader carries behind its own code: how the packer stores it and the
// loader finds it.
#pragma once
#include <cstdint>

// Layout at the end of the loader's section (4-byte aligned), integers little-endian:
//   0  "BWP1"
//   4  size of the player unpacked: its code, constants and data as they lie in memory
//   8  FNV-1a 32 of those bytes
//   12 size of the packed stream
//   16 the stream, raw LZMA with lc 0, lp 0, pb 0 (the song's form), of the bytes with their
//      calls and jumps made absolute (playerCallsToAbsolute)
constexpr char kBootSection[8] = {'.', 'b', 'o', 'o', 't', 0, 0, 0};
constexpr char kPlayerSection[8] = {'.', 'p', 'l', 'a', 'y', 'e', 'r', 0};
constexpr uint8_t kPackedPlayerMagic[4] = {'B', 'W', 'P', '1'};
constexpr uint32_t kPackedPlayerHeaderBytes = 16;

// A call or jump (E8, E9) whose 32-bit distance lies within 2^24 either way gets its target
// instead: calls to one function then repeat the same bytes, which packs better. The addresses
// are counted from the start of the bytes, modulo 2^25, so both forms keep the top byte 00 or
// FF; and the four bytes after every E8 or E9 are passed over whether they change or not, so
// undoing it finds the same instructions.
inline void playerCalls(uint8_t* p, uint32_t size, bool toAbsolute) {
  for (uint32_t i = 0; i + 5 <= size;) {
    if ((p[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    if (p[i + 4] == 0 || p[i + 4] == 0xFF) {
      uint32_t v = uint32_t(p[i + 1]) | uint32_t(p[i + 2]) << 8 | uint32_t(p[i + 3]) << 16 | uint32_t(p[i + 4]) << 24;
      v = (toAbsolute ? v + (i + 5) : v - (i + 5)) & 0x1FFFFFF;
      v |= 0u - (v & 0x1000000);  // the sign of bit 24 into the top byte
      for (int k = 0; k < 4; ++k) p[i + 1 + k] = uint8_t(v >> (8 * k));
    }
    i += 5;
  }
}
