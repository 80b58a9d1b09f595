// Master output stage: reverb, master delay, DC blocker, tone filter, compressor.
#include "synth/effects/master_stage.h"

#include "synth/engine_state.h"

void masterStageRender(EngineState& state, int frameCount) {
  masterReverbProcess(state.masterReverb, state.reverbBus, state.masterBus, frameCount);
  modDelayProcessMonoSend(state.masterDelay, state.delayBus, state.masterBus, frameCount);
  dcBlockStereo(state.masterDcBlocker, state.masterBus, frameCount, state.rate.dcCoefficient);
  toneFilterRender(state.toneFilter, state.masterBus, frameCount);
  // The voices are done with their work buffers by now; they serve as detection scratch.
  compressorProcess(state.masterCompressor, state.masterBus, frameCount, state.voiceWork[0]);
}
