// Placeholder until the unit lands.
#include "synth/voice/fast_math.h"
int32_t roundToInt(float x) { return {}; }
int64_t roundToInt64(float x) { return {}; }
uint32_t roundToU32Mod(float x) { return {}; }
float mulRound(float a, double c) { return {}; }
float addRound(double c, float a) { return {}; }
float subRound(double c, float a) { return {}; }
float divRound(double c, float a) { return {}; }
double portableExp2(double x) { return {}; }
double portableLog2(double x) { return {}; }
double portableExp(double x) { return {}; }
double portableSin(double x) { return {}; }
double portableCos(double x) { return {}; }
double portableAtan(double x) { return {}; }
float exactAtanf(float x) { return {}; }
float exactExpf(float x) { return {}; }
float exactSinf(float x) { return {}; }
float exactCosf(float x) { return {}; }
float exp2(float x) { return {}; }
float exp2Range10(float x) { return {}; }
float exp2Range11(float x) { return {}; }
float powXY(float x, float y) { return {}; }
float fastSin(float x) { return {}; }
float fastAtan(float x) { return {}; }
