// Modulated delay: stereo feedback delay swept by a triangle LFO (chorus, flanger, echo).
#include "synth/effects/mod_delay.h"

#include <cmath>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr float kLfoIncrementBase = 1973915.5f;  // 20.268 Hz at the top of the rate range

}  // namespace

// Needs both buffers and the mask set first: the loop runs up to and including the mask, so it
// clears mask + 1 samples per side.
void modDelayReset(ModDelay& d) {
  d.writeIndex = 0;
  d.phase = 0;
  for (int32_t i = 0; i <= d.mask; ++i) {
    d.bufferLeft[i] = 0.0f;
    d.bufferRight[i] = 0.0f;
  }
}

void modDelaySetParameters(ModDelay& d, const float* q, const RateConstants& rate) {
  // Maps 64 to exactly 0, where both process forms return early and leave lines, write index and
  // phase as they were.
  d.mix = (q[0] - 64.0f) / 128.0f * 2.0f;
  d.dry = 1.0f - std::fabs(d.mix);
  d.feedback = (q[1] - 64.0f) / 128.0f * 2.0f;
  // Leaves 1023 samples for the sweep: a time of 128 gives mask - 1023, and full depth adds 1023,
  // which just reaches the mask.
  float scale = static_cast<float>(d.mask - 1023) / 128.0f;
  d.delayLeft = roundToInt(q[2] * scale);
  d.delayRight = roundToInt(q[3] * scale);
  d.increment = roundToU32Mod(exp2Range10(q[4] / 128.0f) * kLfoIncrementBase * rate.rateRatio);
  d.depth = static_cast<uint32_t>(roundToInt(q[5] / 128.0f * 1023.0f));
  // Negative offsets wrap modulo 2^32: 96 gives 2^30, a quarter cycle, and 0 gives 2^31, half a
  // cycle.
  d.phaseOffset = static_cast<uint32_t>(roundToInt64((q[6] - 64.0f) / 128.0f * 2147483648.0f)) * 2u;
}
