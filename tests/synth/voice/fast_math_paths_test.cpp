// The quick paths of the fast math give exactly the bits of their accurate forms.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "synth/voice/fast_math.h"

namespace {

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

std::vector<float> sineArguments() {
  std::vector<float> x;
  // Dense over the range the oscillators and LFOs use, both signs.
  for (int i = -40000; i <= 40000; ++i) x.push_back(static_cast<float>(i) * 0.001f);
  // Every magnitude, from subnormals to the largest floats.
  uint32_t r = 12345u;
  for (int i = 0; i < 200000; ++i) {
    r = r * 1664525u + 1013904223u;
    x.push_back(std::bit_cast<float>(r & 0xFF7FFFFFu));  // no NaN or infinity
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (float s : {0.0f, -0.0f, 1e-45f, -1e-45f, 1.17549435e-38f, 1e-30f, 1.5707963705062866f,
                  4.71238899230957f, 6.2831854820251465f, -6.2831854820251465f, 16777215.0f,
                  16777216.0f, -16777216.0f, 3e7f, inf, -inf, std::numeric_limits<float>::quiet_NaN()})
    x.push_back(s);
  return x;
}

TEST(FastSinManyTest, SameBitsAsFastSin) {
  const std::vector<float> x = sineArguments();
  // Odd lengths and offsets put every kind of value in every lane and in the tail.
  for (int length : {static_cast<int>(x.size()), 7, 3}) {
    for (size_t start = 0; start + length <= x.size(); start += (length < 100 ? 997 : x.size())) {
      std::vector<float> out(length);
      fastSinMany(x.data() + start, out.data(), length);
      for (int i = 0; i < length; ++i) {
        const float want = fastSin(x[start + i]);
        if (want != want) {
          EXPECT_NE(out[i], out[i]) << x[start + i];
        } else {
          ASSERT_EQ(bits(out[i]), bits(want)) << "x = " << x[start + i];
        }
      }
    }
  }
}

TEST(FastSinManyTest, PolynomialMatchesFastSinWithinAQuarter) {
  // Within [0, pi/2] fastSin is its polynomial; the polynomial is odd.
  std::vector<float> y;
  for (int i = -200000; i <= 200000; ++i) y.push_back(static_cast<float>(i) * (1.5707963705062866f / 200000.0f));
  for (float s : {1e-45f, -1e-45f, 1e-30f, -1e-30f, 1.17549435e-38f}) y.push_back(s);
  std::vector<float> out(y.size());
  fastSinPolyMany(y.data(), out.data(), static_cast<int>(y.size()));
  for (size_t i = 0; i < y.size(); ++i) {
    const float a = y[i] < 0.0f ? -y[i] : y[i];
    const float want = y[i] < 0.0f ? -fastSin(a) : fastSin(a);
    ASSERT_EQ(bits(out[i]), bits(want)) << "y = " << y[i];
  }
}

// exp2 through the accurate double exponential, as it was before its polynomial shortcut.
float accurateExp2(float x) {
  const int n = static_cast<int>(x);
  const float r = x - static_cast<float>(n);
  return static_cast<float>(portableExp2(r) * std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52));
}

TEST(Exp2PathTest, SameBitsAsTheAccurateForm) {
  // Every 127th float from -152 to 129, and every parameter step the set-ups use.
  for (uint32_t b = 0; b < 0x43010000u; b += 127) {
    for (float x : {std::bit_cast<float>(b), -std::bit_cast<float>(b)}) {
      if (x <= -152.0f) continue;
      ASSERT_EQ(bits(exp2(x)), bits(accurateExp2(x))) << "x = " << x;
    }
  }
  for (int p = -2560; p <= 2560; ++p) {
    const float x = static_cast<float>(p) * 0.0078125f;
    // Asked twice: the second answer comes from the table of recent results.
    for (float y : {x, x * 10.0f, x * 11.0f, x * 0.0833333358168602f, x * 0.0625f}) {
      ASSERT_EQ(bits(exp2(y)), bits(accurateExp2(y))) << "x = " << y;
      ASSERT_EQ(bits(exp2(y)), bits(accurateExp2(y))) << "x = " << y;
    }
  }
}

}  // namespace
