// The block render at eight lanes, built for AVX2.
#include "synth/block_render.h"
#include "synth/control_step.h"
#include "synth/render_widths.h"

static_assert(BW_LANES_ISA::kNativeWidth == 8, "this unit is built with the AVX2 instruction set");

RenderBlockFn renderBlockAvx2() { return &BW_LANES_ISA::renderBlockAt<8>; }
ControlVoicesFn controlVoicesAvx2() { return &BW_LANES_ISA::controlVoicesAt<8>; }
