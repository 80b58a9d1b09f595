// WAV writer: the device's float-to-16-bit conversion, headers and the output hash.
#include "toolkit/wav_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Checks the WAV output from three sides: single samples through pcmFromFloat, whole files written
// in both sample formats and read back as bytes, and the running hash. The file test writes in two
// pieces, closes the writer and only then reads, since the sizes in the header are judged against
// the finished file.
TEST(Wav, ConversionRoundsToEvenAndLimits) {
  const struct {
    float in;
    int16_t out;
  } cases[] = {
      {1.0f, 32600},           {-1.0f, -32600},         {0.5f, 16384},
      {2.5f / 32768, 2},       {3.5f / 32768, 4},       {-2.5f / 32768, -2},
      {32599.5f / 32768, 32600}, {1e30f, 32600},        {-1e30f, -32600},
      {0.0f, 0},               {-0.0f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pcmFromFloat(c.in), c.out) << c.in;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts the bytes together from the low end up, so the result does not depend on the host's byte
// order; at + 3 must lie inside b.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Wav, HeadersCarryRateFormatAndSizes) {
  const float frames[6] = {0.5f, -0.5f, 1.0f, 0.0f, 0.25f, -1.0f};
  for (bool floatSamples : {false, true}) {
    const std::string path = std::string(BW_BINARY_DIR) + (floatSamples ? "/wav_test_f.wav" : "/wav_test_i.wav");
    WavWriter w;
    ASSERT_TRUE(wavOpen(w, path, 48000, floatSamples));
    wavWrite(w, frames, 2);
    wavWrite(w, frames + 4, 1);
    ASSERT_TRUE(wavClose(w));
    std::vector<uint8_t> b = readFile(path);
    // The integer header is 12 + 24 + 8 = 44 bytes. Float adds a 2-byte extension size to the
    // format chunk and a 12-byte fact chunk, which makes 58.
    const size_t head = floatSamples ? 58 : 44;
    const uint32_t bytes = floatSamples ? 4 : 2;
    ASSERT_EQ(b.size(), head + 3 * 2 * bytes);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32(b, 4), b.size() - 8);
    EXPECT_EQ(b[20], floatSamples ? 3 : 1);
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u32(b, 28), 48000u * 2 * bytes);
    EXPECT_EQ(std::string(b.begin() + long(head) - 8, b.begin() + long(head) - 4), "data");
    EXPECT_EQ(u32(b, head - 4), 3 * 2 * bytes);
    if (floatSamples) {
      EXPECT_EQ(u32(b, 46), 3u);  // fact: frames
      float last;
      std::memcpy(&last, &b[head + 5 * 4], 4);
      EXPECT_EQ(last, -1.0f);
    } else {
      EXPECT_EQ(int16_t(b[head] | b[head + 1] << 8), 16384);
      // Sample 5 starts at byte 10 of the data; -1.0 comes out as the limit -32600 and not -32768.
      EXPECT_EQ(int16_t(b[head + 10] | b[head + 11] << 8), -32600);
    }
  }
}

TEST(Wav, Fnv1a64) {
  EXPECT_EQ(fnv1a64("", 0, kFnvOffset), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a", 1, kFnvOffset), 0xaf63dc4c8601ec8cull);
  // Continuing over pieces equals one pass.
  EXPECT_EQ(fnv1a64("ar", 2, fnv1a64("fo", 2, kFnvOffset)), fnv1a64("foar", 4, kFnvOffset));
}

}  // namespace
