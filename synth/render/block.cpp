// The block render and the voices' control step at one lane width, and their entry for the width dispatch.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
template void renderBlockAt<kRenderWidth>(EngineState& state, int count);
template void controlVoicesAt<kRenderWidth>(EngineState& state);
}  // namespace BW_LANES_ISA

template <>
WidthPaths widthPaths<BW_RENDER_WIDTH>() {
  return {&BW_LANES_ISA::renderBlockAt<BW_RENDER_WIDTH>, &BW_LANES_ISA::controlVoicesAt<BW_RENDER_WIDTH>};
}
