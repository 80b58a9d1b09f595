// Fast math primitives of the synthesizer and the project's own portable transcendentals.
#pragma once
// <cmath> first: its std::exp2 overloads must be declared before the engine's own exp2(float).
// (Do not include <math.h>, which would put them in the global namespace too.)
#include <cmath>
#include <cstdint>

// 2^-18: added at recursive inputs so decaying states never become subnormal.
inline constexpr float denormalOffset = 3.814697265625e-06f;

// Round to nearest, ties to even, independent of any C library.
int32_t roundToInt(float x);      // result for |x| >= 2^31 is unspecified (wraps)
int64_t roundToInt64(float x);    // exact for |x| < 2^62
uint32_t roundToU32Mod(float x);  // round, then reduce modulo 2^32 (negative values wrap)

// Products and sums of a float and a double constant, rounded once to float, as the
// engine's 24-bit precision mode does.
float mulRound(float a, double c);
float addRound(double c, float a);  // c + a
float subRound(double c, float a);  // c - a
float divRound(double c, float a);  // c / a

// Portable transcendentals from basic IEEE operations, accurate in double and
// rounded once to float; the same bits on every C library.
double portableExp2(double x);
double portableLog2(double x);      // x > 0
double portableExp(double x);
double portableSin(double x);
double portableCos(double x);
double portableAtan(double x);
float exactAtanf(float x);          // portableAtan rounded to float
float exactExpf(float x);
float exactSinf(float x);
float exactCosf(float x);

float exp2(float x);
float exp2Range10(float x);
float exp2Range11(float x);
float powXY(float x, float y);
float fastSin(float x);
float fastAtan(float x);
