// The song image linked into the program.
#pragma once
#include <cstdint>

extern const uint32_t kSongImageSize;  // 0 when the build found no image
extern const uint8_t kSongImage[];
