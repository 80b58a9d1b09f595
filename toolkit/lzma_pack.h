// Raw LZMA as a program packs its song and its player: one encoder call for songtool and the instrument's editor.
#pragma once
#include <cstdint>
#include <vector>

// Raw LZMA (literal context 0, position bits 0, as the player's decoder reads it), the
// strongest preset with a window as large as the input. False when liblzma refuses.
bool lzmaEncode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
