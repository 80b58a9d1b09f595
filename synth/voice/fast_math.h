// Fast math primitives of the synthesizer and the project's own portable transcendentals.
#pragma once
// <cmath> first: its std::exp2 overloads must be declared before the engine's own exp2(float).
// (Do not include <math.h>, which would put them in the global namespace too.)
#include <cmath>
#include <bit>
#include <cstdint>

// 2^-18: added at recursive inputs so decaying states never become subnormal.
inline constexpr float denormalOffset = 3.814697265625e-06f;

namespace fastMathDetail {
int64_t roundWide(float x);
float mulRoundExact(float a, double c);
float addRoundExact(double c, float a);
float divRoundExact(double c, float a);
// The remainder of a finite x by 2pi (the float) as fastSin takes it: below 2pi in magnitude x
// itself, below 2^24 the remainder in [0, 2pi) rounded once, beyond that the exact remainder
// with the sign of x; 0 for infinities and NaN.
float remainderTwoPi(float x);
// The odd polynomial of fastSin at y (its last step, for y in [-pi/2, pi/2]).
float sinPolynomial(float y);
// True when converting d to float could round differently from the exact value d stands
// for: d sits exactly on a tie between two floats, or lies below the float normal range.
inline bool needsExactRounding(double d) {
  uint64_t b = std::bit_cast<uint64_t>(d);
  return (b & 0x1FFFFFFFull) == 0x10000000ull || ((b >> 52) & 0x7FF) < 897;
}
// Taylor coefficients (ln 2)^k / k! of 2^f, the polynomial of exp2's fast path.
struct Exp2Coefficients {
  double c[12];
  constexpr Exp2Coefficients() : c{} {
    c[0] = 1.0;
    for (int k = 1; k < 12; ++k) c[k] = c[k - 1] * 0x1.62e42fefa39efp-1 / static_cast<double>(k);
  }
};
inline constexpr Exp2Coefficients kExp2Taylor;
}  // namespace fastMathDetail

// Round to nearest, ties to even, independent of any C library (relies on the
// round-to-nearest mode the engine runs in).
inline int32_t roundToInt(float x) {  // result for |x| >= 2^31 is unspecified (wraps)
  if (x < 8388608.0f && x > -8388608.0f) {
    float t = x >= 0.0f ? (x + 8388608.0f) - 8388608.0f : (x - 8388608.0f) + 8388608.0f;
    return static_cast<int32_t>(t);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(fastMathDetail::roundWide(x))));
}
int64_t roundToInt64(float x);    // exact for |x| < 2^62
uint32_t roundToU32Mod(float x);  // round, then reduce modulo 2^32 (negative values wrap)

// Products and sums of a float and a double constant, rounded once to float, as the
// engine's 24-bit precision mode does. The double result converts directly unless it
// lands on a float tie, where its exact error decides.
inline float mulRound(float a, double c) {
  double p = static_cast<double>(a) * c;
  if (!fastMathDetail::needsExactRounding(p)) return static_cast<float>(p);
  return fastMathDetail::mulRoundExact(a, c);
}
inline float addRound(double c, float a) {  // c + a
  double s = c + static_cast<double>(a);
  if (!fastMathDetail::needsExactRounding(s)) return static_cast<float>(s);
  return fastMathDetail::addRoundExact(c, a);
}
inline float subRound(double c, float a) { return addRound(c, -a); }  // c - a
inline float divRound(double c, float a) {  // c / a
  double q = c / static_cast<double>(a);
  if (!fastMathDetail::needsExactRounding(q)) return static_cast<float>(q);
  return fastMathDetail::divRoundExact(c, a);
}

// Portable transcendentals from basic IEEE operations, accurate in double and
// rounded once to float; the same bits on every C library.
double portableExp2(double x);
double portableLog2(double x);      // x > 0
double portableExp(double x);
double portableSin(double x);       // reduction is exact for |x| below about 1.6e6
double portableCos(double x);
double portableAtan(double x);
float exactAtanf(float x);          // portableAtan rounded to float
float exactExpf(float x);
float exactSinf(float x);
float exactCosf(float x);

float exp2(float x);
// Makes exp2(x[i]) return y[i] from memory, for results computed elsewhere with exp2's bits
// (exp2Many): a set-up that asks for them next finds them ready.
void exp2Remember(const float* x, const float* y, int n);
float exp2Range10(float x);
float exp2Range11(float x);
float powXY(float x, float y);
// fastSin and fastAtan are written over lanes in fast_math_render.h; these are their one-value
// forms and the many-value forms at the build's native lane width.
float fastSin(float x);
// out[i] = fastSin(x[i]) for n values, several at a time.
void fastSinMany(const float* x, float* out, int n);
// out[i] = the polynomial of fastSin at y[i] (its last step, for arguments already in
// [-pi/2, pi/2]), several at a time.
void fastSinPolyMany(const float* y, float* out, int n);
float fastAtan(float x);
// out[i] = fastAtan(x[i]) for n values, several at a time.
void fastAtanMany(const float* x, float* out, int n);
