// The block render at the widths of the build's base instruction set, and the width dispatch.
#include "synth/block_render.h"
#include "synth/control_step.h"
#include "synth/render_widths.h"

#if !defined(BW_WIDTH_1) && !defined(BW_WIDTH_4) && !defined(BW_WIDTH_8)
#define BW_WIDTH_1 1
#define BW_WIDTH_4 1
#endif

#if defined(BW_WIDTH_8)
// Built for AVX2 in a translation unit of its own.
RenderBlockFn renderBlockAvx2();
ControlVoicesFn controlVoicesAvx2();
#endif

RenderBlockFn renderBlockAtWidth(int width) {
  switch (width) {
#if defined(BW_WIDTH_1)
    case 1: return &BW_LANES_ISA::renderBlockAt<1>;
#endif
#if defined(BW_WIDTH_4)
    case 4: return &BW_LANES_ISA::renderBlockAt<4>;
#endif
#if defined(BW_WIDTH_8)
    case 8: return BW_LANES_ISA::processorHasAvx2() ? renderBlockAvx2() : nullptr;
#endif
    default: return nullptr;
  }
}

ControlVoicesFn controlVoicesAtWidth(int width) {
  switch (width) {
#if defined(BW_WIDTH_1)
    case 1: return &BW_LANES_ISA::controlVoicesAt<1>;
#endif
#if defined(BW_WIDTH_4)
    case 4: return &BW_LANES_ISA::controlVoicesAt<4>;
#endif
#if defined(BW_WIDTH_8)
    case 8: return BW_LANES_ISA::processorHasAvx2() ? controlVoicesAvx2() : nullptr;
#endif
    default: return nullptr;
  }
}

int bestLaneWidth() {
  if (renderBlockAtWidth(8) != nullptr) return 8;
  if (renderBlockAtWidth(4) != nullptr) return 4;
  return 1;
}
