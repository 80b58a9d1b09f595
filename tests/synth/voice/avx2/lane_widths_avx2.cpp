// The voice units' lane forms at width 8, built for AVX2.
#include "synth/voice/fast_math_render.h"
#include "synth/voice/oscillator_render.h"
#include "tests/synth/voice/lane_widths.h"

static_assert(BW_LANES_ISA::kNativeWidth == 8, "this unit is built with the AVX2 instruction set");

VoiceUnitsAtWidth voiceUnitsAtWidth8() {
  return {8, &BW_LANES_ISA::oscillatorRenderMany<8>, &BW_LANES_ISA::fastSinMany<8>,
          &BW_LANES_ISA::fastSinPolyMany<8>, &BW_LANES_ISA::fastAtanMany<8>, &BW_LANES_ISA::exp2Many<8>};
}
