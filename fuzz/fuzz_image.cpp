// Fuzz target: the validating image loader, then two seconds of every accepted image through the
// Player, at a sample rate picked from the bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "player/player.h"
#include "toolkit/image_loader.h"

namespace {

// Mostly the program's rate; the others exercise the rate-dependent coefficients at both ends.
constexpr int32_t kRates[8] = {44100, 44100, 44100, 48000, 32000, 22050, 8000, 96000};
// Uneven chunk lengths cross block and step boundaries at many different places.
constexpr uint32_t kChunks[] = {1, 127, 128, 129, 441, 1000, 2048, 7, 4410};

float gOut[2 * 4410];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exactly sized copy: a read one byte past the image is an address-sanitizer report.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size]);
  if (size) std::memcpy(image.get(), data, size);
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const int32_t rate = kRates[hash % 8];
  const uint32_t frames = 2 * uint32_t(rate);
  std::string error;
  if (!checkSongImage(image.get(), size, "input", error, rate)) return 0;

  playerLoad(image.get(), rate);
  if (!gPlayer.ready.load()) {
    std::fprintf(stderr, "the loader accepted an image the Player rejects\n");
    std::abort();
  }
  playerStart(0);
  uint32_t done = 0;
  for (size_t c = 0; done < frames; c = (c + 1) % (sizeof kChunks / sizeof kChunks[0])) {
    uint32_t n = kChunks[c] < frames - done ? kChunks[c] : frames - done;
    playerRender(gOut, n, 0);
    for (uint32_t i = 0; i < 2 * n; ++i) {
      if (!std::isfinite(gOut[i])) {
        std::fprintf(stderr, "non-finite sample %g at frame %u, %s, at %d Hz\n", double(gOut[i]), done + i / 2,
                     i % 2 ? "right" : "left", rate);
        std::abort();
      }
    }
    done += n;
  }
  // A start later in the song runs the pre-roll (steps without rendering) up to that point.
  playerStart(int32_t(hash >> 8) % 20000);
  playerRender(gOut, 4410, 0);
  for (uint32_t i = 0; i < 2 * 4410; ++i) {
    if (!std::isfinite(gOut[i])) {
      std::fprintf(stderr, "non-finite sample after a start with pre-roll\n");
      std::abort();
    }
  }
  playerStop();
  return 0;
}
