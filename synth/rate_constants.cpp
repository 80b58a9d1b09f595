// Sample-rate dependent constants of an engine.
#include "synth/rate_constants.h"

#include "synth/voice/fast_math.h"

// Derives pitch, filter and block-size constants from the sample rate, which must be nonzero
// because it is a divisor.
void rateConstantsCompute(RateConstants& rate, int32_t sampleRate) {
  float r = static_cast<float>(sampleRate);
  rate.pitchIncrementBase = 261.6255798339844f * 2147483648.0f / r;  // middle C, one cycle = 2^32
  rate.rateRatio = 44100.0f / r;
  double shelfAngle = 2.0 * 3.141592653589793 * 150.0 / static_cast<double>(sampleRate);
  rate.shelfSin = static_cast<float>(portableSin(shelfAngle));
  rate.shelfCos = static_cast<float>(portableCos(shelfAngle));
  rate.dcCoefficient = 1.0f - 126.0f / r;
  // 48000 Hz gives 139.32 + 0.5, rounded to 140; 44100 Hz gives the tie 128.5, which goes to 128.
  rate.blockLength = roundToInt(r * 128.0f / 44100.0f + 0.5f);
  rate.blockLengthInverse = 1.0f / static_cast<float>(rate.blockLength);
}
