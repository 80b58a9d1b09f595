// Shaper: overdrive, clip, bit crusher, decimator or a filter, in mono and stereo form.
#pragma once
#include <cstdint>
#include "synth/voice/filter.h"

// Shaper modes (the mode parameter AND 15); the modes above kShaperDecimate are filters of the
// filter types LowPass to HighPass4, in order.
enum ShaperMode : int { kShaperOff = 0, kShaperOverdrive = 1, kShaperClip = 2, kShaperBitCrush = 3, kShaperDecimate = 4 };

struct Shaper {
  int32_t mode;
  float drive;
  float outputGain;
  float bias;
  float crushScale;
  int32_t crushFactor;
  int32_t crushMask;
  uint32_t holdPhase;
  uint32_t holdIncrement;
  float heldLeft;
  float heldRight;
  Filter filterLeft;
  Filter filterRight;
};

// p: mode, drive, value 1, value 2.
void shaperSetup(Shaper& s, const float* p, const RateConstants& rate);
void shaperReset(Shaper& s);
// The render is written over lanes in shaper_render.h (shaperRenderMono<W> and
// shaperRenderStereo<W> at a block render width).
