// Rounding helpers, single-rounding float/double operations, portable transcendentals, fast math.
#include "synth/voice/fast_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// 113-bit quadruple precision: long double on 64-bit ARM, the compiler's own type on x86.
#if defined(__aarch64__)
using Quad = long double;
#else
using Quad = __float128;
#endif

// Correct single rounding of an exact (or 113-bit) value.
float toFloat(Quad v) { return static_cast<float>(v); }

// Counts the representable doubles between a and b by turning bit patterns into integers that rise
// with the value. It crosses zero correctly: the smallest negative subnormal becomes -1 and the
// smallest positive one is 1, so they are 2 apart.
int64_t ulpDistance(double a, double b) {
  int64_t ia = std::bit_cast<int64_t>(a), ib = std::bit_cast<int64_t>(b);
  // A negative double has its sign bit set and its raw integer runs backwards as the magnitude
  // grows. Subtracting from INT64_MIN turns it round, and -0 (bits INT64_MIN) becomes 0, the same
  // as +0.
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

// Compares bits rather than values, so +0 and -0 differ, which == would not show.
bool sameFloat(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Floats spread over many binades with random mantissas.
float randomFloat(std::mt19937_64& g, int minExp, int maxExp) {
  // Both exponent bounds are included and the significand lies in [1, 2), so magnitudes run from
  // 2^minExp up to just below 2^(maxExp + 1).
  std::uniform_int_distribution<int> e(minExp, maxExp);
  std::uniform_int_distribution<uint32_t> m(0, 0x7FFFFF);
  float v = std::ldexp(1.0f + static_cast<float>(m(g)) * 0x1p-23f, e(g));
  return (g() & 1) ? -v : v;
}

double randomDouble(std::mt19937_64& g, int minExp, int maxExp) {
  std::uniform_int_distribution<int> e(minExp, maxExp);
  uint64_t m = g() & 0xFFFFFFFFFFFFFull;
  double v = std::ldexp(1.0 + static_cast<double>(m) * 0x1p-52, e(g));
  return (g() & 1) ? -v : v;
}

TEST(RoundTest, NearestEvenAndWrapping) {
  struct Case { float x; int32_t i; };
  // Ties go to the even neighbour. 0.49999997 is the largest float below 0.5: adding 0.5 in float
  // and truncating would give 1. 8388607.5 is the last float with a half, since from 2^23 on
  // floats are whole.
  const Case cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {-0.5f, 0}, {-1.5f, -2}, {-2.5f, -2},
                        {0.49999997f, 0}, {128.5f, 128}, {129.5f, 130}, {-7.7f, -8},
                        {8388607.5f, 8388608}, {8388609.0f, 8388609}, {-16777218.0f, -16777218}};
  for (const Case& c : cases) {
    EXPECT_EQ(roundToInt(c.x), c.i) << c.x;
    EXPECT_EQ(roundToInt64(c.x), c.i) << c.x;
  }
  EXPECT_EQ(roundToInt64(1099511627776.0f), 1099511627776ll);
  // Phases of up to about 2 cycles reduce modulo 2^32.
  EXPECT_EQ(roundToU32Mod(4294967296.0f), 0u);
  // 1.5 * 2^32 leaves half a turn, 2^31; -1 wraps to 2^32 - 1 below.
  EXPECT_EQ(roundToU32Mod(6442450944.0f), 2147483648u);
  EXPECT_EQ(roundToU32Mod(-1.0f), 0xFFFFFFFFu);
  EXPECT_EQ(roundToU32Mod(2147483648.0f), 2147483648u);
  EXPECT_EQ(roundToU32Mod(0x1p60f), 0u);
  EXPECT_EQ(roundToInt(2147483648.0f), INT32_MIN);
}

// A 24-bit float times a 53-bit double needs at most 77 bits, so the Quad product is exact and
// toFloat rounds it once. The sums fit as well. A quotient beside a float tie misses it by far
// more than the 113-bit error.
TEST(RoundOnceTest, MatchesExactReferenceOnRandomOperands) {
  std::mt19937_64 g(12345);
  for (int i = 0; i < 400000; ++i) {
    float a = randomFloat(g, -30, 30);
    double c = randomDouble(g, -30, 30);
    ASSERT_TRUE(sameFloat(mulRound(a, c), toFloat(static_cast<Quad>(a) * c))) << a << " * " << c;
    // The narrow exponent range keeps the two operands within a factor of 2^7, so both affect the
    // rounded sum or difference.
    double cn = randomDouble(g, -3, 3);
    float an = randomFloat(g, -3, 3);
    ASSERT_TRUE(sameFloat(addRound(cn, an), toFloat(static_cast<Quad>(cn) + an))) << cn << " + " << an;
    ASSERT_TRUE(sameFloat(subRound(cn, an), toFloat(static_cast<Quad>(cn) - an))) << cn << " - " << an;
    ASSERT_TRUE(sameFloat(divRound(c, a), toFloat(static_cast<Quad>(c) / a))) << c << " / " << a;
  }
}

TEST(RoundOnceTest, DoubleResultOnFloatMidpoint) {
  // 1 + 2^-24 is a float tie; the exact values lie just beside it.
  const double tie = 1.0 + 0x1p-24;
  // A plain double sum drops the 2^-60 and lands on the tie, which then rounds to even, 1.0. The
  // exact sum is above the tie and must round up.
  EXPECT_TRUE(sameFloat(addRound(tie, 0x1p-60f), 1.0f + 0x1p-23f));
  EXPECT_TRUE(sameFloat(addRound(tie, -0x1p-60f), 1.0f));
  EXPECT_TRUE(sameFloat(addRound(tie, 0.0f), 1.0f));
  // Products whose double result lands exactly on a float tie: a naive double product
  // followed by a float conversion rounds these the wrong way.
  struct Case { float a; double c; float want; };
  const Case cases[] = {{0x1.ce5f18p+0f, 0x1.a0888993798fp-1, 0x1.782892p+0f},
                        {0x1.23969ep+0f, 0x1.a5fd8f613463bp+0, 0x1.e0a782p+0f},
                        {0x1.47012p+0f, 0x1.a499949bf73e4p-1, 0x1.0ca102p+0f}};
  for (const Case& k : cases) {
    EXPECT_TRUE(sameFloat(mulRound(k.a, k.c), k.want)) << k.a;
  }
}

// Keeps the largest distance seen for each function over all samples, then checks it once at the
// end.
TEST(PortableMathTest, WithinTwoUlpsOfTheLibrary) {
  std::mt19937_64 g(777);
  std::uniform_real_distribution<double> wide(-700.0, 700.0), trig(-1000.0, 1000.0), unit(-1.0, 1.0);
  int64_t worst[6] = {};
  for (int i = 0; i < 200000; ++i) {
    // Scaled to +-980, inside the normal exponent range of double; e stays within +-700 because
    // exp overflows just above 709.
    double e2 = wide(g) * 1.4;
    double e = wide(g);
    double t = (i & 1) ? trig(g) : unit(g);
    double at = (i & 1) ? randomDouble(g, -20, 20) : unit(g);
    double lg = std::fabs(randomDouble(g, -1000, 1000));
    // Near 1 the logarithm is close to 0, where a small absolute error is many ulps.
    double near1 = 1.0 + unit(g) * 1e-3;
    worst[0] = std::max(worst[0], ulpDistance(portableExp2(e2), std::exp2(e2)));
    worst[1] = std::max(worst[1], ulpDistance(portableExp(e), std::exp(e)));
    worst[2] = std::max(worst[2], ulpDistance(portableSin(t), std::sin(t)));
    worst[3] = std::max(worst[3], ulpDistance(portableCos(t), std::cos(t)));
    worst[4] = std::max(worst[4], ulpDistance(portableAtan(at), std::atan(at)));
    worst[5] = std::max({worst[5], ulpDistance(portableLog2(lg), std::log2(lg)),
                         ulpDistance(portableLog2(near1), std::log2(near1))});
  }
  const char* names[6] = {"exp2", "exp", "sin", "cos", "atan", "log2"};
  for (int k = 0; k < 6; ++k) EXPECT_LE(worst[k], 2) << names[k];
  EXPECT_EQ(portableExp2(10.0), 1024.0);
  // The smallest subnormal double, below the exponents a normal double can hold.
  EXPECT_EQ(portableExp2(-1074.0), 0x1p-1074);
  EXPECT_EQ(portableLog2(0.125), -3.0);
  EXPECT_EQ(portableSin(0.0), 0.0);
  EXPECT_EQ(portableCos(0.0), 1.0);
  EXPECT_TRUE(sameFloat(exactSinf(1.0f), static_cast<float>(std::sin(1.0))));
  EXPECT_TRUE(sameFloat(exactCosf(1.0f), static_cast<float>(std::cos(1.0))));
  EXPECT_TRUE(sameFloat(exactExpf(1.0f), static_cast<float>(std::exp(1.0))));
  EXPECT_TRUE(sameFloat(exactAtanf(1.0f), static_cast<float>(std::atan(1.0))));
}

TEST(Exp2Test, SinglePrecisionResultAndRanges) {
  std::mt19937_64 g(99);
  std::uniform_real_distribution<float> d(-160.0f, 130.0f);
  for (int i = 0; i < 200000; ++i) {
    float x = d(g);
    float want = static_cast<float>(std::exp2(static_cast<double>(x)));
    float got = exp2(x);
    // The floats are widened to double, where neighbouring normal floats lie 2^29 ulps apart, so a
    // distance of 0 demands equal values. Overflow to infinity on both sides also counts as 0.
    ASSERT_LE(ulpDistance(got, want), 0) << x;  // correctly rounded except at 1-ulp ties of double
  }
  EXPECT_EQ(exp2(0.0f), 1.0f);
  EXPECT_EQ(exp2(-149.0f), 0x1p-149f);
  EXPECT_EQ(exp2(127.0f), 0x1p127f);
  EXPECT_TRUE(std::isinf(exp2(128.0f)));
  // 2^-151 is less than half the smallest subnormal float, 2^-149, so it rounds to 0.
  EXPECT_EQ(exp2(-151.0f), 0.0f);
  EXPECT_EQ(exp2Range10(1.0f), 1.0f);
  // The three values fit 2^(10x - 10): at 0.5 the exponent is -5, giving 0.03125.
  EXPECT_EQ(exp2Range10(0.5f), 0.03125f);
  EXPECT_EQ(exp2Range10(0.0f), 0x1p-10f);
  EXPECT_EQ(exp2Range11(0.0f), 0x1p-11f);
  // The base comes first: swapped arguments would give 9.
  EXPECT_EQ(powXY(2.0f, 3.0f), 8.0f);
  EXPECT_NEAR(powXY(0.5f, 0.25f), 0.8408964f, 1e-7f);
}

TEST(FastSinTest, ApproximationValues) {
  EXPECT_EQ(fastSin(0.0f), 0.0f);
  // The peak falls short of 1 by about 6.5e-6, which is why the sweep below allows 7e-6.
  EXPECT_FLOAT_EQ(fastSin(1.5707963705062866f), 0.9999935f);
  EXPECT_FLOAT_EQ(fastSin(-1.5707963705062866f), -0.9999935f);
  EXPECT_NEAR(fastSin(-6.0f), 0.2794155f, 6.5e-6f);
  EXPECT_NEAR(fastSin(20.0f), 0.9129453f, 6.5e-6f);
  for (float x = -100.0f; x < 100.0f; x += 0.0137f) ASSERT_NEAR(fastSin(x), std::sin(x), 7e-6f) << x;
  // Large arguments are reduced exactly before the polynomial.
  for (float x : {1.0e7f, 3.0e9f, -7.5e12f, 1.0e30f}) {
    // The period is the float nearest 2pi, about 1.7e-7 too long. At 1e7 that adds up to roughly
    // 0.28 radians, so the reference is fastSin of the remainder, not std::sin of x.
    double r = std::fmod(static_cast<double>(x), static_cast<double>(6.2831854820251465f));
    EXPECT_NEAR(fastSin(x), fastSin(static_cast<float>(r)), 1e-6f) << x;
  }
  EXPECT_TRUE(std::isnan(fastSin(INFINITY)));
  // A whole number of cycles, of either sign, leaves a remainder of +0 and a result of +0.
  for (float x : {-12.566370964050293f, -0x1.921fb6p+42f, -0x1.921fb6p+108f, 0x1.921fb6p+108f})
    EXPECT_TRUE(sameFloat(fastSin(x), 0.0f)) << x;
}

TEST(FastAtanTest, ApproximationValues) {
  EXPECT_EQ(fastAtan(0.0f), 0.0f);
  EXPECT_NEAR(fastAtan(0.5f), 0.463649f, 1e-6f);
  // At 1 the result is about 6.4e-6 above pi/4, close to the sweep's tolerance of 7e-6.
  EXPECT_FLOAT_EQ(fastAtan(1.0f), 0.7854046f);
  EXPECT_NEAR(fastAtan(-3.0f), -1.249040f, 1e-6f);
  EXPECT_NEAR(fastAtan(100.0f), 1.560797f, 1e-6f);
  for (float x = -50.0f; x < 50.0f; x += 0.0071f) ASSERT_NEAR(fastAtan(x), std::atan(x), 7e-6f) << x;
  // The missing 1/x is 1e-10, far below half an ulp of pi/2, so the result is the float pi/2
  // itself. At 3e38 the square overflows, and at infinity a plain quotient would be NaN, yet both
  // must give the same limit with the sign of x.
  EXPECT_EQ(fastAtan(1e10f), 1.5707963705062866f);
  EXPECT_EQ(fastAtan(-3e38f), -1.5707963705062866f);
  EXPECT_EQ(fastAtan(INFINITY), 1.5707963705062866f);
}

}  // namespace
