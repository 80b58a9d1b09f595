// Master reverb: four low-pass feedback combs and two allpasses per side, high-passed output.
#pragma once
#include <cstdint>
#include "synth/rate_constants.h"

inline constexpr int kReverbLineLengths[12] = {1309, 1635, 1811, 1926, 220, 74,
                                               1327, 1631, 1833, 1901, 205, 77};
inline constexpr int kReverbTotal = 13949;

struct MasterReverb {
  float combGain[4];
  float allpassGain[2];
  float inputGain;
  float damping;
  float highpassCoefficient;
  int32_t lineIndex[12];
  float combState[8];
  float highpassState[2];
  float lines[kReverbTotal];  // the twelve lines back to back, in lineIndex order
};

void masterReverbClear(MasterReverb& r);
// r: decay, brightness, output high-pass, input level.
void masterReverbSetParameters(MasterReverb& r, const float* p, const RateConstants& rate);
// The render is written over lanes in master_reverb_render.h (masterReverbProcess<W>, at a
// block render width).
void masterReverbResetState(MasterReverb& r);
