// Shaper: arctangent overdrive, hard clip, bit crusher, decimator or a filter, mono and stereo.
#include "synth/voice/shaper.h"

#include "synth/voice/fast_math.h"

namespace {
}  // namespace

void shaperSetup(Shaper& s, const float* p, const RateConstants& rate) {
  s.mode = roundToInt(p[0]);
  s.drive = exp2((p[1] - 32.0f) * 0.0625f);
  const int mode = s.mode & 15;
  switch (mode) {
    case kShaperOff:
      break;
    case kShaperOverdrive:
      // Scaled by the exact arctangent so that an input of 1 comes out at about p2/128.
      s.outputGain = (p[2] * 0.0078125f) / exactAtanf(s.drive);
      s.bias = (p[3] - 64.0f) * 0.0078125f * 2.0f * s.drive;
      break;
    case kShaperClip:
      s.outputGain = p[2] * 0.0078125f;
      s.bias = (p[3] - 64.0f) * 0.0078125f * 2.0f * s.drive;
      break;
    case kShaperBitCrush: {
      const float steps = 256.0f * p[2] + 1.0f;
      s.crushFactor = roundToInt(steps);
      s.crushScale = s.drive * 32768.0f / steps;
      s.crushMask = static_cast<int32_t>(static_cast<uint32_t>(roundToInt(p[3])) << 9);
      break;
    }
    case kShaperDecimate:
      s.holdIncrement = 2u * roundToU32Mod(exp2Range10(p[2] * 0.0078125f) * 2147483648.0f);
      break;
    default: {
      const float fp[3] = {static_cast<float>(mode - 4), p[2], p[3]};
      filterSetup(s.filterLeft, fp, rate);
      filterSetup(s.filterRight, fp, rate);
      break;
    }
  }
}

void shaperReset(Shaper& s) {
  s.holdPhase = 0;
  s.heldLeft = 0.0f;
  s.heldRight = 0.0f;
  filterClear(s.filterLeft);
  filterClear(s.filterRight);
}
