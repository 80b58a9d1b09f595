// Master output stage: reverb, master delay, DC blocker, tone filter, compressor.
#include "synth/effects/master_stage.h"

#include "synth/effects/master_stage_render.h"
#include "synth/engine_widths.h"

void masterStageRender(MasterStage& m, const EffectBuses& b, int frameCount) {
  BW_LANES_ISA::masterStageRender<BW_LANES_ISA::kWrapperWidth>(m, b, frameCount);
}
