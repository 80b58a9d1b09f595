// Master reverb: four low-pass feedback combs and two allpasses per side, high-passed output.
#include "synth/effects/master_reverb.h"

#include <cstddef>
#include <cstring>

#include "synth/rate_constants.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr float kCombBase[4] = {0.9663845896720886f, 0.9581863880157471f, 0.9537839293479919f,
                                0.9509331583976746f};
constexpr float kAllpassBase[2] = {0.9942600727081299f, 0.9980447292327881f};

}  // namespace

void masterReverbClear(MasterReverb& r) { std::memset(&r, 0, sizeof r); }

void masterReverbSetParameters(MasterReverb& r, const float* p, const RateConstants& rate) {
  float t = 64.0f / (p[0] + 1.0f);
  float e = t * t * rate.rateRatio;
  for (int i = 0; i < 4; ++i) r.combGain[i] = powXY(kCombBase[i], e);
  for (int i = 0; i < 2; ++i) r.allpassGain[i] = powXY(kAllpassBase[i], e);
  // Below 44100 Hz the rate ratio lifts both coefficients past 1, where the combs' loop gain
  // passes one (damping) and the one-pole overshoots (high-pass): the tail ran away to infinity.
  // 1 is their natural top (no damping; a high-pass that passes nothing), reached at 44100 Hz.
  float damping = p[1] / 128.0f * rate.rateRatio;
  r.damping = damping < 1.0f ? damping : 1.0f;
  float h = p[2] / 128.0f;
  float highpass = h * h * h * h * rate.rateRatio;
  r.highpassCoefficient = highpass < 1.0f ? highpass : 1.0f;
  r.inputGain = p[3] / 128.0f;
}

void masterReverbResetState(MasterReverb& r) {
  constexpr std::size_t start = offsetof(MasterReverb, lineIndex);
  std::memset(reinterpret_cast<unsigned char*>(&r) + start, 0, sizeof r - start);
}
