// The master stage at one lane width.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
template void masterStageRender<kRenderWidth>(MasterStage& m, const EffectBuses& b, int frameCount);
}  // namespace BW_LANES_ISA
