// Master output stage: reverb, master delay, DC blocker, tone filter, compressor.
#pragma once
#include "synth/effects/compressor.h"
#include "synth/effects/effect_buses.h"
#include "synth/effects/master_reverb.h"
#include "synth/effects/mod_delay.h"
#include "synth/effects/tone_filter.h"
#include "synth/voice/dc_blocker.h"

struct MasterStage {
  MasterReverb reverb;
  ModDelay delay;
  DcBlocker dcBlocker;
  Compressor compressor;
  ToneFilter toneFilter;
};

// The render is written over lanes in master_stage_render.h (masterStageRender<W>, at a block
// render width).
