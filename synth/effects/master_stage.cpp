// Placeholder until the unit lands.
#include "synth/effects/master_stage.h"
#include "synth/engine_state.h"
void masterStageRender(EngineState& state, int frameCount) {  }
