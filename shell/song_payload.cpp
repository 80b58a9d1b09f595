// The program's song block: header and string checks (unpacking is in song_unpack.cpp).
#include "shell/song_payload.h"

namespace {
constexpr uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A zero-terminated string of at most kPayloadMaxString bytes at p, within `left` bytes;
// returns its length with the zero, or 0.
uint32_t stringSpan(const uint8_t* p, uint32_t left) {
  // The bound lets index 255 be read, so 255 characters and their zero give 256; an empty string
  // gives 1, which keeps 0 free for failure.
  for (uint32_t i = 0; i < left && i <= kPayloadMaxString; ++i)
    if (p[i] == 0) return i + 1;
  return 0;
}
}  // namespace

uint32_t fnv1a32(const uint8_t* data, uint32_t size) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

bool payloadParse(const uint8_t* block, uint32_t size, PayloadView& view) {
  if (!block || size < kPayloadHeaderBytes) return false;
  // (one comparison of the four bytes as a word: smaller code in the loader, which holds this)
  if (readU32(block) != readU32(kPayloadMagic)) return false;
  view.imageSize = readU32(block + 4);
  view.imageHash = readU32(block + 8);
  view.packedSize = readU32(block + 12);
  view.flags = readU32(block + 16);
  view.seed = readU32(block + 20);
  if (view.imageSize == 0 || view.imageSize > kPayloadMaxImage) return false;
  uint32_t at = kPayloadHeaderBytes;
  const uint32_t textSpan = stringSpan(block + at, size - at);
  if (!textSpan) return false;
  view.text = reinterpret_cast<const char*>(block + at);
  at += textSpan;
  const uint32_t captionSpan = stringSpan(block + at, size - at);
  if (!captionSpan) return false;
  view.caption = reinterpret_cast<const char*>(block + at);
  at += captionSpan;
  if (view.packedSize > size - at) return false;
  view.packed = block + at;
  return true;
}
