// Master output stage render at a lane width: reverb, master delay, DC blocker, tone filter, compressor.
#pragma once
#include "synth/effects/master_reverb_render.h"
#include "synth/effects/master_stage.h"
#include "synth/effects/mod_delay_render.h"
#include "synth/engine_state.h"
#include "synth/lanes_isa.h"
#include "synth/voice/dc_blocker_render.h"

namespace BW_LANES_ISA {

// Runs the master stages over the current block of the engine, in order.
template <int W>
void masterStageRender(EngineState& state, int frameCount) {
  masterReverbProcess<W>(state.masterReverb, state.reverbBus, state.masterBus, frameCount);
  modDelayProcessMonoSend<W>(state.masterDelay, state.delayBus, state.masterBus, frameCount);
  dcBlockStereo<W>(state.masterDcBlocker, state.masterBus, frameCount, state.rate.dcCoefficient);
  ::toneFilterRender(state.toneFilter, state.masterBus, frameCount);
  ::compressorProcess(state.masterCompressor, state.masterBus, frameCount);
}

}  // namespace BW_LANES_ISA
