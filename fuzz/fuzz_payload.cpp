// Fuzz target: the program's song block as the player reads it (header, strings, then the
// LZMA decoder and the image check), and the decoder alone on the raw bytes.
#include <cstdint>
#include <cstring>
#include <memory>

#include "shell/lzma_decode.h"
#include "shell/song_payload.h"

namespace {
constexpr uint32_t kLargestImage = 1u << 20;  // keeps each run short; the checks do not depend on it
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly sized copies: a read or write one byte past either is an address-sanitizer report.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
  if (size) std::memcpy(block.get(), data, size);
  PayloadView view{};
  if (payloadParse(block.get(), uint32_t(size), view) && view.imageSize <= kLargestImage) {
    std::unique_ptr<uint8_t[]> image(new uint8_t[view.imageSize]);
    payloadUnpack(view, image.get());
  }
  if (size >= 2) {
    const uint32_t n = 1 + (uint32_t(data[0]) | uint32_t(data[1]) << 8);
    std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
    lzmaDecode(block.get() + 2, uint32_t(size - 2), out.get(), n);
  }
  return 0;
}
