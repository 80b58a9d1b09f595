// The width dispatch among the block renders the build has.
#include "synth/platform.h"
#include "synth/render_widths.h"

#if !defined(BW_WIDTH_1) && !defined(BW_WIDTH_4) && !defined(BW_WIDTH_8)
#error "the build names the lane widths of the block render"
#endif

namespace {

WidthPaths pathsAtWidth(int width) {
  switch (width) {
#if defined(BW_WIDTH_1)
    case 1: return widthPaths<1>();
#endif
#if defined(BW_WIDTH_4)
    case 4: return widthPaths<4>();
#endif
#if defined(BW_WIDTH_8)
    case 8:
      // Built for AVX2, which the processor may lack.
      if (BW_LANES_ISA::processorHasAvx2()) return widthPaths<8>();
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
