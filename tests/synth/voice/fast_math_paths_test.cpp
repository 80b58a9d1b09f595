// The quick paths of the fast math, at every lane width, give exactly the bits of their accurate forms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "synth/lanes.h"
#include "synth/voice/fast_math.h"
#include "synth/voice/fast_math_render.h"
#include "tests/synth/voice/lane_widths.h"

namespace {

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

// The primitives read literally, one value at a time, with the once-rounded steps of
// fast_math.h: the forms every lane width must reproduce bit for bit.
float referenceSinPolynomial(float y) {
  float y2 = y * y;
  float t = mulRound(y2, -0.00018542);
  t = addRound(0.0083143, t);
  t = y2 * t;
  t = addRound(-0.16666, t);
  t = y2 * t;
  t = 1.0f + t;
  return y * t;
}

float referenceFastSin(float x) {
  const float w = 6.2831854820251465f;
  if (!(std::fabs(x) <= std::numeric_limits<float>::max())) return x - x;
  // The remainder in [0, 2pi): below 2pi in magnitude x itself, moved up by a float addition
  // when negative; beyond, the exact remainder (fmod is exact) rounded once, +0 for a whole
  // number of cycles.
  float r;
  if (std::fabs(x) < w) {
    r = x < 0.0f ? x + w : x;
  } else {
    double rem = std::fmod(static_cast<double>(x), static_cast<double>(w));
    if (rem < 0.0) rem += static_cast<double>(w);  // exact: both are multiples of 2^-21 below 8
    r = rem == 0.0 ? 0.0f : static_cast<float>(rem);
  }
  float y;
  if (r <= 1.5707963705062866f) {
    y = r;
  } else if (r <= 4.71238899230957f) {
    y = subRound(3.141592653589793, r);
  } else {
    y = r - w;
  }
  return referenceSinPolynomial(y);
}

float referenceFastAtan(float x) {
  const float a = std::fabs(x);
  float result;
  if (a < 1.0f) {
    float a2 = a * a;
    float num = 1.0f + mulRound(a2, 0.43157974);
    num = a * num;
    float a4 = a2 * a2;
    float den = 1.0f + mulRound(a2, 0.76443945);
    den = den + mulRound(a4, 0.05831938);
    result = num / den;
  } else if (a < 4294967296.0f) {
    float a2 = a * a;
    float num = addRound(0.43157974, a2);
    num = a * num;
    float den = addRound(0.05831938, mulRound(a2, 0.76443945));
    float a4 = a2 * a2;
    den = den + a4;
    result = subRound(1.5707963267948966, num / den);
  } else {
    // From 2^32 on a^4 overflows; the quotient is far below half an ulp of pi/2.
    result = subRound(1.5707963267948966, 0.0f);
  }
  return x < 0.0f ? -result : result;
}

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
  // Whole numbers of cycles up to 5 and their neighbours, where the remainder steps change.
  for (int k = -5; k <= 5; ++k) {
    const float c = static_cast<float>(k) * 6.2831854820251465f;
    for (float s : {c, std::nextafter(c, -inf), std::nextafter(c, inf)}) x.push_back(s);
  }
  return x;
}

// A float's bits, or any NaN as one value.
uint32_t bitsOrNan(float x) { return x != x ? 0x7FC00000u : bits(x); }

TEST(FastSinTest, EveryFormAndWidthGivesTheReferenceBits) {
  const std::vector<float> x = sineArguments();
  for (float v : x) ASSERT_EQ(bitsOrNan(fastSin(v)), bitsOrNan(referenceFastSin(v))) << "x = " << v;
  for (const VoiceUnitsAtWidth& units : voiceUnitsAtEveryWidth()) {
    // Odd lengths and offsets put every kind of value in every lane and in the tail.
    for (int length : {static_cast<int>(x.size()), 7, 3, 17}) {
      for (size_t start = 0; start + length <= x.size(); start += (length < 100 ? 997 : x.size())) {
        std::vector<float> out(length);
        units.fastSinMany(x.data() + start, out.data(), length);
        for (int i = 0; i < length; ++i) {
          const float v = x[start + i];
          ASSERT_EQ(bitsOrNan(out[i]), bitsOrNan(referenceFastSin(v))) << "x = " << v << " at width " << units.width;
        }
      }
    }
  }
}

TEST(FastAtanTest, EveryFormAndWidthGivesTheReferenceBits) {
  std::vector<float> x = sineArguments();
  for (int i = -20000; i <= 20000; ++i) x.push_back(static_cast<float>(i) * 0.0001f);  // around 1
  // 0x1.b9f116p-1: one of its products lands on a float tie that only the exact path breaks right.
  for (float s : {1.0f, -1.0f, 0.99999994f, 1.0000001f, 4294967296.0f, 4294966784.0f, -4294967296.0f,
                  0x1.b9f116p-1f, -0x1.b9f116p-1f})
    x.push_back(s);
  for (float v : x) ASSERT_EQ(bits(fastAtan(v)), bits(referenceFastAtan(v))) << "x = " << v;
  for (const VoiceUnitsAtWidth& units : voiceUnitsAtEveryWidth()) {
    // In place, as the shaper calls it.
    std::vector<float> out = x;
    units.fastAtanMany(out.data(), out.data(), static_cast<int>(out.size()));
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(bits(out[i]), bits(referenceFastAtan(x[i]))) << "x = " << x[i] << " at width " << units.width;
  }
}

TEST(Exp2Test, ManyValuesAtEveryWidthGiveTheOneValueBits) {
  // Floats spread over the whole range by their bits, every argument the set-ups give (0 to 128
  // in 1/1024 steps, less 1 times 10 as the filters' and noise's ranges, and 1/12 steps as the
  // pitches'), whole numbers (results that are powers of two) and their neighbours, and the
  // edges of the fast path and of the range.
  std::vector<float> x;
  for (uint64_t b = 0; b < (uint64_t{1} << 32); b += 4099) x.push_back(std::bit_cast<float>(static_cast<uint32_t>(b)));
  for (int i = 0; i <= 131072; ++i) {
    const float v = static_cast<float>(i) * 0.0009765625f;
    x.push_back(v);
    x.push_back((v * 0.0078125f - 1.0f) * 10.0f);
    x.push_back((v - 60.0f) * 0.0833333358168602f);
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (int k = -160; k <= 160; ++k) {
    const float c = static_cast<float>(k);
    for (float s : {c, std::nextafter(c, -inf), std::nextafter(c, inf), c + 0.5f, std::nextafter(c + 0.5f, inf)})
      x.push_back(s);
  }
  for (float s : {inf, -inf, std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-45f, -1e-45f}) x.push_back(s);
  for (const VoiceUnitsAtWidth& units : voiceUnitsAtEveryWidth()) {
    std::vector<float> out(x.size());
    units.exp2Many(x.data(), out.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_EQ(bitsOrNan(out[i]), bitsOrNan(exp2(x[i]))) << "x = " << x[i] << " at width " << units.width;
  }
}

TEST(FastSinTest, PolynomialAtEveryWidthMatchesFastSinWithinAQuarter) {
  // Within [0, pi/2] fastSin is its polynomial; the polynomial is odd.
  std::vector<float> y;
  for (int i = -200000; i <= 200000; ++i) y.push_back(static_cast<float>(i) * (1.5707963705062866f / 200000.0f));
  for (float s : {1e-45f, -1e-45f, 1e-30f, -1e-30f, 1.17549435e-38f}) y.push_back(s);
  for (const VoiceUnitsAtWidth& units : voiceUnitsAtEveryWidth()) {
    std::vector<float> out(y.size());
    units.fastSinPolyMany(y.data(), out.data(), static_cast<int>(y.size()));
    for (size_t i = 0; i < y.size(); ++i) {
      const float a = y[i] < 0.0f ? -y[i] : y[i];
      const float want = y[i] < 0.0f ? -fastSin(a) : fastSin(a);
      ASSERT_EQ(bits(out[i]), bits(want)) << "y = " << y[i] << " at width " << units.width;
      ASSERT_EQ(bits(out[i]), bits(referenceSinPolynomial(y[i]))) << "y = " << y[i] << " at width " << units.width;
    }
  }
}

// Within a quarter cycle the polynomial's steps, and the fold of fastSin onto it, convert their
// double results directly: there the exact path never changes a bit. The polynomial is odd bit
// for bit, so the positive floats stand for all. Below 2^-25 the first step's result is less
// than half a double ulp of 0.0083143 and the third step's addend less than half a double ulp
// of -0.16666, so both sums are those constants whatever the exact path does, and they are not
// float ties; there every 4099th float is tried. From 2^-25 on every float is: wherever a step's
// result is marked as possibly needing the exact path, the direct result must be the exact one.
TEST(FastSinTest, DirectStepsWithinAQuarterNeverNeedTheExactPath) {
  using namespace BW_LANES_ISA;
  constexpr int N = 4 * kNativeWidth;
  EXPECT_FALSE(fastMathDetail::needsExactRounding(0.0083143));
  EXPECT_FALSE(fastMathDetail::needsExactRounding(-0.16666));
  // Checks the lanes marked by the steps of form, in blocks of N floats from first (by step) up
  // to last; returns how many lanes were marked.
  auto scan = [](uint32_t first, uint32_t last, uint32_t step, auto form, auto exact) {
    int marked = 0;
    const U32<N> offsets = gatherIntLanes<N>([&](int l) { return static_cast<uint32_t>(l) * step; });
    for (uint64_t b = first; b <= last; b += static_cast<uint64_t>(N) * step) {
      // The patterns b, b + step, ... (none past last: the block's end repeats it).
      const U32<N> k = U32<N>(static_cast<uint32_t>(b)) + offsets;
      const F32<N> in = floatsOf(select(below(k, last) | (k == last), k, U32<N>(last)));
      fastMathLanes::MarkedSteps<N> steps;
      const F32<N> out = form(in, steps);
      if (!anyOf(steps.marks)) continue;
      const uint32_t marks = steps.marks.laneBits();
      for (int l = 0; l < N; ++l) {
        if (((marks >> l) & 1u) == 0) continue;
        ++marked;
        EXPECT_EQ(bits(out.lane(l)), bits(exact(in.lane(l)))) << "argument " << in.lane(l);
      }
    }
    return marked;
  };
  auto polynomial = [](F32<N> y, auto& steps) { return fastMathLanes::sinPolynomial(y, steps); };
  auto fold = [](F32<N> v, auto& steps) { return steps.add(3.141592653589793, negate(v)); };
  const uint32_t tiny = bits(0x1p-25f), quarter = bits(1.5707963705062866f), threeQuarters = bits(4.71238899230957f);
  scan(0u, tiny, 4099u, polynomial, referenceSinPolynomial);
  const int marked = scan(tiny, quarter, 1u, polynomial, referenceSinPolynomial) +
                     scan(quarter + 1u, threeQuarters, 1u, fold, [](float v) { return subRound(3.141592653589793, v); });
  EXPECT_GT(marked, 0);  // the marks do fire there, and those direct results were checked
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
