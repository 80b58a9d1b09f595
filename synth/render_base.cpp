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

namespace {

// A width's block render and the voices' control step, which always come as a pair.
struct WidthPaths {
  RenderBlockFn renderBlock = nullptr;
  ControlVoicesFn controlVoices = nullptr;
};

WidthPaths pathsAtWidth(int width) {
  switch (width) {
#if defined(BW_WIDTH_1)
    case 1: return {&BW_LANES_ISA::renderBlockAt<1>, &BW_LANES_ISA::controlVoicesAt<1>};
#endif
#if defined(BW_WIDTH_4)
    case 4: return {&BW_LANES_ISA::renderBlockAt<4>, &BW_LANES_ISA::controlVoicesAt<4>};
#endif
#if defined(BW_WIDTH_8)
    case 8:
      if (BW_LANES_ISA::processorHasAvx2()) return {renderBlockAvx2(), controlVoicesAvx2()};
      return {};
#endif
    default: return {};
  }
}

}  // namespace

RenderBlockFn renderBlockAtWidth(int width) { return pathsAtWidth(width).renderBlock; }

ControlVoicesFn controlVoicesAtWidth(int width) { return pathsAtWidth(width).controlVoices; }

int bestLaneWidth() {
  if (renderBlockAtWidth(8) != nullptr) return 8;
  if (renderBlockAtWidth(4) != nullptr) return 4;
  return 1;
}
