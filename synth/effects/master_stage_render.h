// Master output stage render at a lane width: reverb, master delay, DC blocker, tone filter, compressor.
#pragma once
#include "synth/effects/master_reverb_render.h"
#include "synth/effects/master_stage.h"
#include "synth/effects/mod_delay_render.h"
#include "synth/lanes_isa.h"
#include "synth/voice/dc_blocker_render.h"

namespace BW_LANES_ISA {

// Runs the master stages over the buses of a block, in order.
template <int W>
void masterStageRender(MasterStage& m, const EffectBuses& b, int frameCount) {
  masterReverbProcess<W>(m.reverb, b.reverb, b.master, frameCount);
  modDelayProcessMonoSend<W>(m.delay, b.delay, b.master, frameCount);
  dcBlockStereo<W>(m.dcBlocker, b.master, frameCount, b.dcCoefficient);
  ::toneFilterRender(m.toneFilter, b.master, frameCount);
  ::compressorProcess(m.compressor, b.master, frameCount);
}

}  // namespace BW_LANES_ISA
