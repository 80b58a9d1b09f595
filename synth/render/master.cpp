// The master stage at one lane width.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
template void masterStageRender<kRenderWidth>(EngineState& state, int frameCount);
}  // namespace BW_LANES_ISA
