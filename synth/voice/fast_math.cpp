// Exact rounding helpers, portable double-precision transcendentals and the synthesizer's fast math.
#include "synth/voice/fast_math.h"

#include "synth/engine_widths.h"
#include "synth/voice/fast_math_render.h"

#include <atomic>
#include <bit>
#include <cstdint>

namespace {

constexpr float kTwo23f = 8388608.0f;
constexpr double kTwo52 = 4503599627370496.0;

inline double absd(double x) { return x < 0.0 ? -x : x; }
inline float absf(float x) { return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7FFFFFFFu); }

// 2^n as a double for -1022 <= n <= 1023.
inline double pow2i(int n) { return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52); }

// x * 2^n with a single rounding even when the result is subnormal.
inline double scale2(double x, int n) {
  if (n > 1023) {
    x *= pow2i(1023);
    n -= 1023;
    if (n > 1023) n = 1023;
    return x * pow2i(n);
  }
  if (n < -1022) {
    if (n < -1600) return x * 0.0;
    // First step is exact (stays normal), the second rounds once.
    return (x * pow2i(n + 600)) * pow2i(-600);
  }
  return x * pow2i(n);
}

// Nearest integer (ties to even) of a double with |x| < 2^51, as a double.
inline double nearestD(double x) {
  if (x >= 0.0) return (x + kTwo52) - kTwo52;
  return (x - kTwo52) + kTwo52;
}

// Veltkamp split of a double into two halves of at most 26 significant bits.
inline void split(double a, double& hi, double& lo) {
  double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

// Exact error of the double product a*b (Dekker), no fused multiply-add.
inline double twoProdErr(double a, double b, double p) {
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Rounds the exact value p + err (|err| <= half an ulp of p) to float exactly once:
// p is first moved to the odd neighbour in the direction of err (round to odd),
// which keeps double rounding from ever landing on a false tie.
inline float roundOnce(double p, double err) {
  if (err != 0.0 && p != 0.0) {
    uint64_t bits = std::bit_cast<uint64_t>(p);
    if ((bits & 1u) == 0u && (bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull) {
      bool awayFromZero = (err > 0.0) == (p > 0.0);
      bits = awayFromZero ? bits + 1u : bits - 1u;
      p = std::bit_cast<double>(bits);
    }
  }
  return static_cast<float>(p);
}

// Polynomial of exp on |r| <= ln2/2: Taylor terms up to r^13 (remainder below 1e-17).
inline double expPoly(double r) {
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  // exp(r) - 1 - r = r^2 * p; adding the small part before the 1 keeps the last bit.
  return 1.0 + (r + r * r * p);
}

constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kLn2Lo = 0x1.abc9e3b39803fp-56;
constexpr double kLn2Hi32 = 0x1.62e42fee00000p-1;  // 32 bits: k * kLn2Hi32 is exact
constexpr double kLn2Lo32 = 0x1.a39ef35793c76p-33;
constexpr double kLog2e = 0x1.71547652b82fep+0;
constexpr double kLog2eLo = 0x1.777d0ffda0d24p-56;
constexpr double kPio2 = 0x1.921fb54442d18p+0;
constexpr double kPio2Lo = 0x1.1a62633145c07p-54;
constexpr double kPio4 = 0x1.921fb54442d18p-1;
constexpr double kPio4Lo = 0x1.1a62633145c07p-55;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 in three 33-bit parts and a tail: n * part is exact for |n| < 2^20.
constexpr double kPio2P1 = 0x1.921fb54400000p+0;
constexpr double kPio2P2 = 0x1.0b4611a600000p-34;
constexpr double kPio2P3 = 0x1.3198a2e000000p-69;
constexpr double kPio2P4 = 0x1.b839a252049c1p-104;
constexpr double kAtanHalf = 0x1.dac670561bb4fp-2;
constexpr double kAtanHalfLo = 0x1.a2b7f222f65e2p-56;
constexpr double kAtanThreeHalves = 0x1.f730bd281f69bp-1;
constexpr double kAtanThreeHalvesLo = 0x1.007887af0cbbdp-56;

// sin(x + y) for |x| <= pi/4 + tiny, |y| tiny against x.
inline double sinKernel(double x, double y) {
  double z = x * x;
  double q = 1.0 / 355687428096000.0;  // 1/17!
  q = q * z - 1.0 / 1307674368000.0;
  q = q * z + 1.0 / 6227020800.0;
  q = q * z - 1.0 / 39916800.0;
  q = q * z + 1.0 / 362880.0;
  q = q * z - 1.0 / 5040.0;
  q = q * z + 1.0 / 120.0;
  // x^3 * (-1/6 + z*q) + y * cos(x) (cos(x) ~ 1 - z/2 is enough for the tiny y)
  double tail = x * z * (z * q) + y * (1.0 - 0.5 * z);
  return x + (x * z * (-1.0 / 6.0) + tail);
}

// cos(x + y) for |x| <= pi/4 + tiny.
inline double cosKernel(double x, double y) {
  double z = x * x;
  double q = 1.0 / 6402373705728000.0;  // 1/18!
  q = q * z - 1.0 / 20922789888000.0;
  q = q * z + 1.0 / 87178291200.0;
  q = q * z - 1.0 / 479001600.0;
  q = q * z + 1.0 / 3628800.0;
  q = q * z - 1.0 / 40320.0;
  q = q * z + 1.0 / 720.0;
  q = q * z - 1.0 / 24.0;
  // 1 - z/2 + z^2 * (1/24 + z*q') - x*y, with the z/2 split off exactly where it is large.
  double hz = 0.5 * z;
  double w = 1.0 - hz;
  double corr = ((1.0 - w) - hz) + (z * z * (-q) - x * y);
  return w + corr;
}

// Reduces x by multiples of pi/2: x = n*pi/2 + hi + lo, returns n mod 4.
inline int reducePio2(double x, double& hi, double& lo) {
  double n = nearestD(x * kTwoOverPi);
  double y0 = x - n * kPio2P1;  // exact
  double t = n * kPio2P2;       // exact
  hi = y0 - t;
  lo = (y0 - hi) - t;
  lo -= n * kPio2P3;
  lo -= n * kPio2P4;
  double w = hi + lo;
  lo = lo - (w - hi);
  hi = w;
  int64_t ni = static_cast<int64_t>(n);
  return static_cast<int>(ni & 3);
}

// atan on |t| <= 0.4375: series t - t^3/3 + t^5/5 ... up to t^49 (remainder below 1e-17), t*z*P(z).
inline double atanTail(double t) {
  double z = t * t;
  double p = 0.0;
  for (int k = 24; k >= 1; --k) {
    double c = 1.0 / static_cast<double>(2 * k + 1);
    p = p * z + ((k & 1) ? -c : c);
  }
  return t * z * p;  // atan(t) - t
}

}  // namespace

int64_t roundToInt64(float x) {
  float a = absf(x);
  if (a < kTwo23f) {
    float t = x >= 0.0f ? (x + kTwo23f) - kTwo23f : (x - kTwo23f) + kTwo23f;
    return static_cast<int32_t>(t);
  }
  if (a < 2147483648.0f) return static_cast<int32_t>(x);  // already a whole number
  if (a < 9223372036854775808.0f) return static_cast<int64_t>(x);  // already a whole number
  if (x != x) return 0;
  return x > 0.0f ? INT64_MAX : INT64_MIN;
}

uint32_t roundToU32Mod(float x) {
  if (absf(x) < 4611686018427387904.0f)  // 2^62
    return static_cast<uint32_t>(static_cast<uint64_t>(roundToInt64(x)));
  return 0u;  // floats of 2^55 and more are multiples of 2^32; NaN gives 0
}

namespace fastMathDetail {

int64_t roundWide(float x) {
  if (absf(x) < 4611686018427387904.0f) return roundToInt64(x);
  return 0;  // a multiple of 2^32 (or NaN): wraps to 0
}

float mulRoundExact(float a, double c) {
  double ad = a;
  double p = ad * c;
  if (p - p != 0.0) return static_cast<float>(p);  // infinite or NaN
  return roundOnce(p, twoProdErr(ad, c, p));
}

float addRoundExact(double c, float a) {
  double ad = a;
  double s = c + ad;
  if (s - s != 0.0) return static_cast<float>(s);
  double bb = s - c;
  double err = (c - (s - bb)) + (ad - bb);
  return roundOnce(s, err);
}

float divRoundExact(double c, float a) {
  double ad = a;
  double q = c / ad;
  if (q - q != 0.0 || q == 0.0) return static_cast<float>(q);
  // Remainder c - q*a is exact in double; its sign against a's says where the true quotient lies.
  double p = q * ad;
  double pe = twoProdErr(q, ad, p);
  double r = (c - p) - pe;
  double err = (ad > 0.0) ? r : -r;
  return roundOnce(q, err);
}

}  // namespace fastMathDetail

double portableExp2(double x) {
  if (x != x) return x;
  if (x > 1025.0) return pow2i(1023) * 4.0;
  if (x < -1080.0) return 0.0;
  double n = nearestD(x);
  double f = x - n;  // exact, |f| <= 1/2
  // f*ln2 as a double-double, then exp(th + tl) = exp(th) * (1 + tl).
  double th = f * kLn2;
  double tl = twoProdErr(f, kLn2, th) + f * kLn2Lo;
  double e = expPoly(th);
  e = e + e * tl;
  return scale2(e, static_cast<int>(n));
}

double portableExp(double x) {
  if (x != x) return x;
  if (x > 710.0) return pow2i(1023) * 4.0;
  if (x < -746.0) return 0.0;
  double k = nearestD(x * kLog2e);
  double hi = x - k * kLn2Hi32;  // exact
  double lk = k * kLn2Lo32;
  double r = hi - lk;
  double rl = (hi - r) - lk;
  double e = expPoly(r);
  e = e + e * rl;
  return scale2(e, static_cast<int>(k));
}

double portableLog2(double x) {
  if (x != x) return x;
  if (x < 0.0) return (x - x) / 0.0;
  if (x == 0.0) return -1.0 / 0.0;
  if (x - x != 0.0) return x;  // +inf
  int e = 0;
  if (x < 0x1p-1022) {
    x *= 0x1p54;
    e = -54;
  }
  uint64_t bits = std::bit_cast<uint64_t>(x);
  e += static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > 1.4142135623730951) {
    m *= 0.5;
    e += 1;
  }
  double f = m - 1.0;  // exact
  double s = f / (2.0 + f);
  double z = s * s;
  double p = 1.0 / 25.0;
  for (int k = 11; k >= 1; --k) p = p * z + 1.0 / static_cast<double>(2 * k + 1);
  // 2 atanh(s) = f - s*f + s*R, rearranged so the large terms cancel exactly near m = 1.
  double hf = 0.5 * f * f;
  double R = 2.0 * z * p;
  double ln = f - (hf - s * (hf + R));
  // log2 m = ln * log2(e), product kept as a double-double before adding e.
  double lh = ln * kLog2e;
  double ll = twoProdErr(ln, kLog2e, lh) + ln * kLog2eLo;
  double ed = static_cast<double>(e);
  double sum = ed + lh;
  double err = (ed - sum) + lh;
  return sum + (err + ll);
}

double portableSin(double x) {
  if (x - x != 0.0) return x - x;
  if (absd(x) <= kPio4) return sinKernel(x, 0.0);
  double hi, lo;
  int n = reducePio2(x, hi, lo);
  switch (n) {
    case 0: return sinKernel(hi, lo);
    case 1: return cosKernel(hi, lo);
    case 2: return -sinKernel(hi, lo);
    default: return -cosKernel(hi, lo);
  }
}

double portableCos(double x) {
  if (x - x != 0.0) return x - x;
  if (absd(x) <= kPio4) return cosKernel(x, 0.0);
  double hi, lo;
  int n = reducePio2(x, hi, lo);
  switch (n) {
    case 0: return cosKernel(hi, lo);
    case 1: return -sinKernel(hi, lo);
    case 2: return -cosKernel(hi, lo);
    default: return sinKernel(hi, lo);
  }
}

double portableAtan(double x) {
  if (x != x) return x;
  double a = absd(x);
  double r;
  if (a > 0x1p60) {
    r = kPio2 + kPio2Lo;
  } else if (a <= 0.4375) {
    r = a + atanTail(a);
  } else {
    double base, baseLo, t;
    if (a <= 0.6875) {
      base = kAtanHalf, baseLo = kAtanHalfLo, t = (2.0 * a - 1.0) / (2.0 + a);
    } else if (a <= 1.1875) {
      base = kPio4, baseLo = kPio4Lo, t = (a - 1.0) / (a + 1.0);
    } else if (a <= 2.4375) {
      base = kAtanThreeHalves, baseLo = kAtanThreeHalvesLo, t = (a - 1.5) / (1.0 + 1.5 * a);
    } else {
      base = kPio2, baseLo = kPio2Lo, t = -1.0 / a;
    }
    r = base + ((atanTail(t) + baseLo) + t);
  }
  return x < 0.0 ? -r : r;
}

float exactAtanf(float x) { return static_cast<float>(portableAtan(x)); }
float exactExpf(float x) { return static_cast<float>(portableExp(x)); }
float exactSinf(float x) { return static_cast<float>(portableSin(x)); }
float exactCosf(float x) { return static_cast<float>(portableCos(x)); }

namespace {

using fastMathDetail::kExp2Taylor;
static_assert(kExp2Taylor.c[1] == kLn2, "the polynomial's ln 2 is the one of the accurate forms");

// 2^r for |r| < 1 to a relative error below 2^-46: degree 11 in f = r - nearest(r),
// |f| <= 1/2, whose next term is below 2^-47.
inline double exp2Near(float r) {
  const double rd = r;
  const double m = rd > 0.5 ? 1.0 : (rd < -0.5 ? -1.0 : 0.0);
  const double f = rd - m;  // exact
  double p = kExp2Taylor.c[11];
  for (int k = 10; k >= 0; --k) p = p * f + kExp2Taylor.c[k];
  return m > 0.0 ? p * 2.0 : (m < 0.0 ? p * 0.5 : p);
}

// Recent results of exp2 by argument: the set-ups ask for the same few hundred values block
// after block. An entry packs the complemented argument bits (so that an empty entry stands
// for a NaN, which is never looked up) and the result bits in one word, so entries written by
// engines on several threads stay whole.
constexpr int kExp2CacheBits = 12;
std::atomic<uint64_t> gExp2Cache[1 << kExp2CacheBits];

float exp2Compute(float x) {
  // 2^x = 2^r * 2^n with n = x truncated toward zero; the scaling happens in double so
  // that a subnormal result is rounded only once.
  int n = static_cast<int>(x);
  float r = x - static_cast<float>(n);
  if (n > -126 && n < 127) {
    // A short polynomial rounds to the same float as the accurate 2^r unless its value lies
    // within its error bound of a point halfway between two floats; only then is the
    // accurate one needed. The result is a normal float here.
    const double v = exp2Near(r) * pow2i(n);
    const float f = static_cast<float>(v);
    const double d = v > static_cast<double>(f) ? v - static_cast<double>(f) : static_cast<double>(f) - v;
    const int e = static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF) - 1023;
    const double half = pow2i(e - 24);  // half the float spacing at v
    if (half - d > v * 0x1p-40) return f;
  }
  return static_cast<float>(portableExp2(r) * pow2i(n));
}

}  // namespace

float exp2(float x) {
  if (x != x) return x;
  if (x >= 129.0f) return 1.0f / 0.0f;
  if (x <= -152.0f) return 0.0f;
  const uint32_t key = ~std::bit_cast<uint32_t>(x);
  std::atomic<uint64_t>& entry = gExp2Cache[(key * 0x9E3779B1u) >> (32 - kExp2CacheBits)];
  const uint64_t e = entry.load(std::memory_order_relaxed);
  if (static_cast<uint32_t>(e >> 32) == key) return std::bit_cast<float>(static_cast<uint32_t>(e));
  const float y = exp2Compute(x);
  entry.store((static_cast<uint64_t>(key) << 32) | std::bit_cast<uint32_t>(y), std::memory_order_relaxed);
  return y;
}

void exp2Remember(const float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) {
    const uint32_t key = ~std::bit_cast<uint32_t>(x[i]);
    gExp2Cache[(key * 0x9E3779B1u) >> (32 - kExp2CacheBits)].store(
        (static_cast<uint64_t>(key) << 32) | std::bit_cast<uint32_t>(y[i]), std::memory_order_relaxed);
  }
}

float exp2Range10(float x) {
  float t = x - 1.0f;
  t = t * 10.0f;
  return exp2(t);
}

float exp2Range11(float x) {
  float t = x - 1.0f;
  t = t * 11.0f;
  return exp2(t);
}

float powXY(float x, float y) {
  // y * log2 x rounded once, then the exponential.
  return exp2(mulRound(y, portableLog2(x)));
}

namespace fastMathDetail {

float remainderTwoPi(float x) {
  constexpr float kSinW = 6.2831854820251465f;  // 2pi as a float
  constexpr uint32_t kSinWInt = 0xC90FDBu;      // kSinW = kSinWInt * 2^-21
  float a = absf(x);
  if (!(a <= 3.4028234663852886e38f)) return 0.0f;
  if (a < kSinW) return x;
  if (a < 16777216.0f) {
    // Below 2^24 the multiples of 2pi and the difference are exact in double.
    double xd = x, wd = kSinW;
    double q = static_cast<double>(static_cast<int32_t>(xd * (1.0 / static_cast<double>(kSinW))));
    double r = xd - q * wd;
    if (r < 0.0) r += wd;
    if (r >= wd) r -= wd;
    return static_cast<float>(r);
  }
  // x = m * 2^e with e >= 1: remainder of m * 2^(e+21) by the integer form of 2pi.
  uint32_t bits = std::bit_cast<uint32_t>(x);
  int e = static_cast<int>((bits >> 23) & 0xFF) - 150;
  uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
  uint64_t p = 1;
  for (int i = 0; i < e + 21; ++i) p = (p * 2) % kSinWInt;
  uint64_t ri = (m * p) % kSinWInt;
  float r = static_cast<float>(static_cast<double>(ri) * 0x1p-21);
  return x < 0.0f && ri != 0 ? -r : r;  // a whole number of cycles leaves +0
}

float sinPolynomial(float y) {
  BW_LANES_ISA::fastMathLanes::ExactSteps steps;
  return BW_LANES_ISA::fastMathLanes::SinPolynomialForm{}(BW_LANES_ISA::F32<1>(y), steps).v;
}

}  // namespace fastMathDetail

// The one-value forms are the lane arithmetic at one lane, each step exact where it must be;
// the many-value forms run at the wrapper width.
using BW_LANES_ISA::kWrapperWidth;

float fastSin(float x) {
  BW_LANES_ISA::fastMathLanes::ExactSteps steps;
  return BW_LANES_ISA::fastMathLanes::fastSin(BW_LANES_ISA::F32<1>(x), steps).v;
}

float fastAtan(float x) {
  BW_LANES_ISA::fastMathLanes::ExactSteps steps;
  return BW_LANES_ISA::fastMathLanes::fastAtan(BW_LANES_ISA::F32<1>(x), steps).v;
}

void fastSinMany(const float* x, float* out, int n) {
  BW_LANES_ISA::fastSinMany<kWrapperWidth>(x, out, n);
}

void fastSinPolyMany(const float* y, float* out, int n) {
  BW_LANES_ISA::fastSinPolyMany<kWrapperWidth>(y, out, n);
}

void fastAtanMany(const float* x, float* out, int n) {
  BW_LANES_ISA::fastAtanMany<kWrapperWidth>(x, out, n);
}
