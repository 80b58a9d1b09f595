// Fuzz target: the validating image loader, then two seconds of every accepted image through the Player.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "player/player.h"
#include "tools/lib/image_loader.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr uint32_t kFrames = 2 * kRate;
// Uneven chunk lengths cross block and step boundaries at many different places.
constexpr uint32_t kChunks[] = {1, 127, 128, 129, 441, 1000, 2048, 7, 4410};

float gOut[2 * 4410];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exactly sized copy: a read one byte past the image is an address-sanitizer report.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size]);
  if (size) std::memcpy(image.get(), data, size);
  std::string error;
  if (!checkSongImage(image.get(), size, "input", error, kRate)) return 0;

  playerLoad(image.get(), kRate);
  if (!gPlayer.ready.load()) {
    std::fprintf(stderr, "the loader accepted an image the Player rejects\n");
    std::abort();
  }
  playerStart(0);
  uint32_t done = 0;
  for (size_t c = 0; done < kFrames; c = (c + 1) % (sizeof kChunks / sizeof kChunks[0])) {
    uint32_t n = kChunks[c] < kFrames - done ? kChunks[c] : kFrames - done;
    playerRender(gOut, n, 0);
    for (uint32_t i = 0; i < 2 * n; ++i) {
      if (!std::isfinite(gOut[i])) {
        std::fprintf(stderr, "non-finite sample %g at frame %u, %s\n", double(gOut[i]), done + i / 2,
                     i % 2 ? "right" : "left");
        std::abort();
      }
    }
    done += n;
  }
  playerStop();
  return 0;
}
