// Sample-rate dependent constants shared by the whole engine.
#include "synth/rate_constants.h"

#include "synth/voice/fast_math.h"

RateConstants gRate;

void rateConstantsCompute(int32_t sampleRate) {
  float r = static_cast<float>(sampleRate);
  gRate.pitchIncrementBase = 261.6255798339844f * 2147483648.0f / r;  // middle C, one cycle = 2^32
  gRate.rateRatio = 44100.0f / r;
  double shelfAngle = 2.0 * 3.141592653589793 * 150.0 / static_cast<double>(sampleRate);
  gRate.shelfSin = static_cast<float>(portableSin(shelfAngle));
  gRate.shelfCos = static_cast<float>(portableCos(shelfAngle));
  gRate.dcCoefficient = 1.0f - 126.0f / r;
  gRate.blockLength = roundToInt(r * 128.0f / 44100.0f + 0.5f);
  gRate.blockLengthInverse = 1.0f / static_cast<float>(gRate.blockLength);
}
