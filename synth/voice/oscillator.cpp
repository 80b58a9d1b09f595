// Oscillator: eight waveforms; TriSaw and Pulse are box-filtered in closed form over the swept phase.
#include "synth/voice/oscillator.h"

#include <cmath>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr uint32_t kHalf = 0x80000000u;
// The noise filter is a single-pass state-variable filter; with damping in [0, 1] it is stable
// up to about 1.23. Every coefficient a 0-128 parameter gives at 44100 Hz stays below 1.03.
constexpr float kNoiseCoefficientMax = 1.125f;

}  // namespace

void oscillatorSetup(Oscillator& osc, const float* p, const RateConstants& rate) {
  osc.waveform = roundToInt(p[0]);
  osc.ring = roundToInt(p[1]);
  osc.detune = (p[2] - 64.0f) + (p[3] - 64.0f) * 0.0078125f;
  oscillatorRetune(osc, rate);
  osc.level = p[5] * 0.0078125f;
  float c = p[4] * 0.0078125f;
  osc.colorPhase = 2u * roundToU32Mod(c * 2147483648.0f);
  // A raw color byte above 128 would make the damping negative and the noise filter unstable.
  osc.noiseDamping = 1.0f - std::sqrt(c < 1.0f ? c : 1.0f);
}

void oscillatorRetune(Oscillator& osc, const RateConstants& rate) {
  float k = exp2Range10((osc.detune + 64.0f) * 0.0078125f) * rate.rateRatio;
  osc.noiseCoefficient = k < kNoiseCoefficientMax ? k : kNoiseCoefficientMax;
  oscillatorRetunePitch(osc, rate);
}

void oscillatorRetunePitch(Oscillator& osc, const RateConstants& rate) {
  float v = exp2((osc.pitch + osc.detune - 60.0f) * 0.0833333358168602f) * rate.pitchIncrementBase;
  // Saturates at half a cycle per sample, half the sample rate.
  osc.increment = v >= 2147483648.0f ? kHalf : static_cast<uint32_t>(roundToInt64(v));
}

void oscillatorReset(Oscillator& osc, int index) {
  static constexpr uint32_t kSeeds[3] = {0xDEADBEEFu, 0xBAADF00Du, 0xD3ADC0DEu};
  osc.phase = 0;
  osc.noiseLow = 0.0f;
  osc.noiseBand = 0.0f;
  osc.noiseSeed = kSeeds[index];
}

