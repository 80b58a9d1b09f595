// The song a program carries: the packed image with its check value, the seed setting and
// the box's text and caption, as one block in a section of the program's own.
#pragma once
#include <cstdint>

// Layout, all integers little-endian. (The constants are per file, not shared inline ones: the
// loader reads its own copies, which stay unpacked.)
//
//   0  "BWS1"
//   4  size of the image
//   8  FNV-1a 32 of the image
//   12 size of the packed image
//   16 flags: bit 0 fixes the sample-and-hold seed
//   20 the seed
//   24 text, a zero byte, caption, a zero byte (each at most 255 bytes)
//   then the packed image (raw LZMA, literal context 0, position bits 0)
constexpr char kPayloadSection[8] = {'.', 's', 'o', 'n', 'g', 0, 0, 0};
constexpr uint8_t kPayloadMagic[4] = {'B', 'W', 'S', '1'};
constexpr uint32_t kPayloadHeaderBytes = 24;
constexpr uint32_t kPayloadMaxString = 255;
constexpr uint32_t kPayloadMaxImage = 16u << 20;  // far above any image songtool builds
constexpr uint32_t kPayloadSeedFixed = 1;

struct PayloadView {
  uint32_t imageSize;
  uint32_t imageHash;
  uint32_t packedSize;
  uint32_t flags;
  uint32_t seed;
  const char* text;     // zero-terminated, inside the block
  const char* caption;  // zero-terminated, inside the block
  const uint8_t* packed;
};

uint32_t fnv1a32(const uint8_t* data, uint32_t size);

// Checks the block's header, both strings and the packed size against the block's size.
bool payloadParse(const uint8_t* block, uint32_t size, PayloadView& view);

// Decodes the packed image into `image` (view.imageSize bytes) and checks it against the
// stored hash; false for any damage.
bool payloadUnpack(const PayloadView& view, uint8_t* image);
