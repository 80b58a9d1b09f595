// Exact rounding helpers, portable double-precision transcendentals and the synthesizer's fast math.
#include "synth/voice/fast_math.h"

#include <emmintrin.h>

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

// Taylor coefficients (ln 2)^k / k! of 2^f.
struct Exp2Coefficients {
  double c[12];
  constexpr Exp2Coefficients() : c{} {
    c[0] = 1.0;
    for (int k = 1; k < 12; ++k) c[k] = c[k - 1] * kLn2 / static_cast<double>(k);
  }
};
constexpr Exp2Coefficients kExp2Taylor;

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

namespace {

constexpr float kSinW = 6.2831854820251465f;  // 2pi as a float
constexpr float kSinH = 1.5707963705062866f;  // pi/2
constexpr float kSinK = 4.71238899230957f;    // 3pi/2
constexpr uint32_t kSinWInt = 0xC90FDBu;      // kSinW = kSinWInt * 2^-21

float exactRemainderTwoPi(float x) {
  float a = absf(x);
  if (a < kSinW) return x;
  if (a < 16777216.0f) {
    // Below 2^24 the multiples of 2pi and the difference are exact in double. The truncated
    // quotient may be one off, which the exact steps below repair; the positive remainder
    // of a negative x is rounded once, here, to float.
    double xd = x, wd = kSinW;
    // (The quotient stays below 2^22: 32-bit conversions, which the 32-bit target does in SSE2.)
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

}  // namespace

namespace {

// The odd polynomial with its double-precision coefficients.
inline float sinPolynomial(float y) {
  float y2 = y * y;
  float t = mulRound(y2, -0.00018542);
  t = addRound(0.0083143, t);
  t = y2 * t;
  t = addRound(-0.16666, t);
  t = y2 * t;
  t = 1.0f + t;
  return y * t;
}

// Four lanes at a time. The float-double steps convert directly, as the inline rounding
// helpers do; a lane whose double result would need the exact rounding path is marked,
// and a group with a mark is computed again one value at a time.

// Marks (all bits of float lane l) the values whose double result could round differently
// from the exact value when converted directly: see needsExactRounding. lo and hi hold the
// double results of lanes 0-1 and 2-3, f their conversion to float. A result below the
// float normal range shows as a float of at most the smallest normal magnitude.
inline __m128i exactRoundingMarks(__m128d lo, __m128d hi, __m128 f) {
  const __m128 lowWords = _mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128i tie = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(lowWords), _mm_set1_epi32(0x1FFFFFFF)),
                                      _mm_set1_epi32(0x10000000));
  const __m128 magnitude = _mm_and_ps(f, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  const __m128 tiny = _mm_cmple_ps(magnitude, _mm_set1_ps(1.17549435e-38f));
  return _mm_or_si128(tie, _mm_castps_si128(tiny));
}

inline __m128d lowPair(__m128 x) { return _mm_cvtps_pd(x); }
inline __m128d highPair(__m128 x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }
inline __m128 toFloats(__m128d lo, __m128d hi) { return _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)); }
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128d selectPd(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// The helpers below take K groups of four at once, each step applied to every group
// before the next step, so that the groups' long dependency chains overlap.

// c + a for a double constant, rounded to float; marks collects the lanes to redo.
template <int K>
inline void addRound4(double c, const __m128* a, __m128* out, __m128i* marks) {
  const __m128d cd = _mm_set1_pd(c);
  for (int j = 0; j < K; ++j) {
    const __m128d lo = _mm_add_pd(cd, lowPair(a[j]));
    const __m128d hi = _mm_add_pd(cd, highPair(a[j]));
    out[j] = toFloats(lo, hi);
    marks[j] = _mm_or_si128(marks[j], exactRoundingMarks(lo, hi, out[j]));
  }
}

template <int K>
inline void mulRound4(const __m128* a, double c, __m128* out, __m128i* marks) {
  const __m128d cd = _mm_set1_pd(c);
  for (int j = 0; j < K; ++j) {
    const __m128d lo = _mm_mul_pd(lowPair(a[j]), cd);
    const __m128d hi = _mm_mul_pd(highPair(a[j]), cd);
    out[j] = toFloats(lo, hi);
    marks[j] = _mm_or_si128(marks[j], exactRoundingMarks(lo, hi, out[j]));
  }
}

template <int K>
inline void sinPolynomial4(const __m128* y, __m128* out, __m128i* marks) {
  __m128 y2[K], t[K];
  for (int j = 0; j < K; ++j) y2[j] = _mm_mul_ps(y[j], y[j]);
  mulRound4<K>(y2, -0.00018542, t, marks);
  addRound4<K>(0.0083143, t, t, marks);
  for (int j = 0; j < K; ++j) t[j] = _mm_mul_ps(y2[j], t[j]);
  addRound4<K>(-0.16666, t, t, marks);
  for (int j = 0; j < K; ++j) {
    t[j] = _mm_mul_ps(y2[j], t[j]);
    t[j] = _mm_add_ps(_mm_set1_ps(1.0f), t[j]);
    out[j] = _mm_mul_ps(y[j], t[j]);
  }
}

// fastSin of K groups of four values whose magnitude is below 2^24; marks as above.
template <int K>
inline void fastSin4(const __m128* x, __m128* out, __m128i* marks) {
  const __m128 w = _mm_set1_ps(kSinW);
  // Remainder by 2pi in double, as exactRemainderTwoPi does below 2^24.
  const __m128d wd = _mm_set1_pd(static_cast<double>(kSinW));
  const __m128d inv = _mm_set1_pd(1.0 / static_cast<double>(kSinW));
  auto remainder = [&](__m128d xd) {
    const __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(xd, inv)));
    __m128d r = _mm_sub_pd(xd, _mm_mul_pd(q, wd));
    r = selectPd(_mm_cmplt_pd(r, _mm_setzero_pd()), _mm_add_pd(r, wd), r);
    r = selectPd(_mm_cmpge_pd(r, wd), _mm_sub_pd(r, wd), r);
    return r;
  };
  // From 2pi up to (not including) 4pi the remainder is x - 2pi, which float subtraction gives
  // exactly (the operands are within a factor of two); below 2pi it is x itself.
  int beyond = 0;
  for (int j = 0; j < K; ++j) {
    const __m128 a = _mm_and_ps(x[j], _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 once = _mm_and_ps(_mm_cmpge_ps(x[j], w), _mm_cmplt_ps(x[j], _mm_set1_ps(2.0f * kSinW)));
    beyond |= _mm_movemask_ps(_mm_andnot_ps(_mm_or_ps(once, _mm_cmplt_ps(a, w)), _mm_castsi128_ps(_mm_set1_epi32(-1))));
  }
  __m128 r[K];
  if (beyond == 0) {
    for (int j = 0; j < K; ++j) r[j] = _mm_sub_ps(x[j], w);
  } else {
    for (int j = 0; j < K; ++j) r[j] = toFloats(remainder(lowPair(x[j])), remainder(highPair(x[j])));
  }
  __m128 y[K];
  for (int j = 0; j < K; ++j) {
    const __m128 a = _mm_and_ps(x[j], _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    __m128 v = select(_mm_cmplt_ps(a, w), x[j], r[j]);
    v = select(_mm_cmplt_ps(v, _mm_setzero_ps()), _mm_add_ps(v, w), v);
    const __m128 first = _mm_cmple_ps(v, _mm_set1_ps(kSinH));
    const __m128 second = _mm_andnot_ps(first, _mm_cmple_ps(v, _mm_set1_ps(kSinK)));
    // pi - r in double; only the lanes that take it count for the marks.
    const __m128d pi = _mm_set1_pd(3.141592653589793);
    const __m128 minusR = _mm_xor_ps(v, _mm_set1_ps(-0.0f));
    const __m128d foldLo = _mm_add_pd(pi, lowPair(minusR));
    const __m128d foldHi = _mm_add_pd(pi, highPair(minusR));
    const __m128 folded = toFloats(foldLo, foldHi);
    marks[j] = _mm_or_si128(marks[j],
                            _mm_and_si128(_mm_castps_si128(second), exactRoundingMarks(foldLo, foldHi, folded)));
    y[j] = select(first, v, select(second, folded, _mm_sub_ps(v, w)));
  }
  sinPolynomial4<K>(y, out, marks);
}

// Groups of four taken together by the many-value forms.
constexpr int kGroups = 4;

}  // namespace

float fastSin(float x) {
  if (!(absf(x) <= 3.4028234663852886e38f)) return x - x;
  float r = exactRemainderTwoPi(x);
  if (r < 0.0f) r = r + kSinW;
  float y;
  if (r <= kSinH) {
    y = r;
  } else if (r <= kSinK) {
    y = subRound(3.141592653589793, r);
  } else {
    y = r - kSinW;
  }
  return sinPolynomial(y);
}

namespace {

// Values i to i + 4K of a many-value form: groups with a mark go one value at a time.
template <int K, class Vector, class Scalar>
inline void manyGroups(const float* x, float* out, int i, Vector vector, Scalar scalar) {
  __m128 v[K], r[K];
  __m128i marks[K];
  for (int j = 0; j < K; ++j) v[j] = _mm_loadu_ps(x + i + 4 * j);
  vector(v, r, marks);
  for (int j = 0; j < K; ++j) {
    if (_mm_movemask_epi8(marks[j]) == 0) {
      _mm_storeu_ps(out + i + 4 * j, r[j]);
    } else {
      for (int l = 0; l < 4; ++l) out[i + 4 * j + l] = scalar(x[i + 4 * j + l]);
    }
  }
}

// out[i] = f(x[i]) by kGroups groups of four, then single groups, then single values.
template <class Vector, class Scalar>
inline void manyValues(const float* x, float* out, int n, Vector vector, Scalar scalar) {
  int i = 0;
  for (; i + 4 * kGroups <= n; i += 4 * kGroups) {
    manyGroups<kGroups>(x, out, i, [&](const __m128* v, __m128* r, __m128i* m) { vector.template operator()<kGroups>(v, r, m); }, scalar);
  }
  for (; i + 4 <= n; i += 4) {
    manyGroups<1>(x, out, i, [&](const __m128* v, __m128* r, __m128i* m) { vector.template operator()<1>(v, r, m); }, scalar);
  }
  for (; i < n; ++i) out[i] = scalar(x[i]);
}

}  // namespace

void fastSinMany(const float* x, float* out, int n) {
  manyValues(
      x, out, n,
      []<int K>(const __m128* v, __m128* r, __m128i* marks) {
        // Not-less also catches NaN: such groups, and marked ones, go one value at a time.
        for (int j = 0; j < K; ++j) {
          const __m128 a = _mm_and_ps(v[j], _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
          marks[j] = _mm_castps_si128(_mm_cmpnlt_ps(a, _mm_set1_ps(16777216.0f)));
        }
        fastSin4<K>(v, r, marks);
      },
      [](float a) { return fastSin(a); });
}

void fastSinPolyMany(const float* y, float* out, int n) {
  manyValues(
      y, out, n,
      []<int K>(const __m128* v, __m128* r, __m128i* marks) {
        for (int j = 0; j < K; ++j) marks[j] = _mm_setzero_si128();
        sinPolynomial4<K>(v, r, marks);
      },
      [](float a) { return sinPolynomial(a); });
}

float fastAtan(float x) {
  float a = absf(x);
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

namespace {

// fastAtan of K groups of four values, each lane keeping the form its magnitude takes (both
// forms are computed unless every lane takes the same one); marks as for the sine,
// counting only the steps a lane's form takes.
template <int K>
inline void fastAtan4(const __m128* x, __m128* out, __m128i* marks) {
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 a[K], a2[K], a4[K], small[K], large[K];
  int smallLanes = 0, largeLanes = 0;
  for (int j = 0; j < K; ++j) {
    a[j] = _mm_and_ps(x[j], _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    small[j] = _mm_cmplt_ps(a[j], _mm_set1_ps(1.0f));
    large[j] = _mm_andnot_ps(small[j], _mm_cmplt_ps(a[j], _mm_set1_ps(4294967296.0f)));
    smallLanes |= _mm_movemask_ps(small[j]);
    largeLanes |= _mm_movemask_ps(large[j]);
    a2[j] = _mm_mul_ps(a[j], a[j]);
    a4[j] = _mm_mul_ps(a2[j], a2[j]);
  }
  __m128i smallMarks[K], largeMarks[K];
  __m128 first[K], second[K];
  for (int j = 0; j < K; ++j) {
    smallMarks[j] = largeMarks[j] = _mm_setzero_si128();
    first[j] = second[j] = _mm_setzero_ps();
  }
  if (smallLanes != 0) {
    // Below 1: a (1 + 0.43157974 a^2) / (1 + 0.76443945 a^2 + 0.05831938 a^4).
    __m128 num[K], den[K], t[K];
    mulRound4<K>(a2, 0.43157974, num, smallMarks);
    for (int j = 0; j < K; ++j) num[j] = _mm_mul_ps(a[j], _mm_add_ps(one, num[j]));
    mulRound4<K>(a2, 0.76443945, den, smallMarks);
    for (int j = 0; j < K; ++j) den[j] = _mm_add_ps(one, den[j]);
    mulRound4<K>(a4, 0.05831938, t, smallMarks);
    for (int j = 0; j < K; ++j) first[j] = _mm_div_ps(num[j], _mm_add_ps(den[j], t[j]));
  }
  if (largeLanes != 0) {
    // From 1 on: pi/2 - a (0.43157974 + a^2) / (0.05831938 + 0.76443945 a^2 + a^4).
    __m128 num2[K], den2[K], t[K];
    addRound4<K>(0.43157974, a2, num2, largeMarks);
    for (int j = 0; j < K; ++j) num2[j] = _mm_mul_ps(a[j], num2[j]);
    mulRound4<K>(a2, 0.76443945, den2, largeMarks);
    addRound4<K>(0.05831938, den2, den2, largeMarks);
    for (int j = 0; j < K; ++j) {
      den2[j] = _mm_add_ps(den2[j], a4[j]);
      t[j] = _mm_xor_ps(_mm_div_ps(num2[j], den2[j]), _mm_set1_ps(-0.0f));
    }
    addRound4<K>(1.5707963267948966, t, second, largeMarks);
  }
  // Past 2^32 (and for NaN) the quotient is negligible: pi/2 rounded once.
  const __m128 last = _mm_set1_ps(subRound(1.5707963267948966, 0.0f));
  for (int j = 0; j < K; ++j) {
    marks[j] = _mm_or_si128(_mm_and_si128(_mm_castps_si128(small[j]), smallMarks[j]),
                            _mm_and_si128(_mm_castps_si128(large[j]), largeMarks[j]));
    const __m128 r = select(small[j], first[j], select(large[j], second[j], last));
    const __m128 negative = _mm_cmplt_ps(x[j], _mm_setzero_ps());
    out[j] = select(negative, _mm_xor_ps(r, _mm_set1_ps(-0.0f)), r);
  }
}

}  // namespace

void fastAtanMany(const float* x, float* out, int n) {
  manyValues(x, out, n, []<int K>(const __m128* v, __m128* r, __m128i* marks) { fastAtan4<K>(v, r, marks); },
             [](float a) { return fastAtan(a); });
}
