// The voice units' lane forms at widths 1 and 4 (the build's base instruction set), and 8 when present.
#include "tests/synth/voice/lane_widths.h"

#include "synth/platform.h"
#include "synth/voice/fast_math_render.h"
#include "synth/voice/oscillator_render.h"

namespace {

template <int W>
VoiceUnitsAtWidth unitsAt() {
  return {W, &BW_LANES_ISA::oscillatorRenderMany<W>, &BW_LANES_ISA::fastSinMany<W>,
          &BW_LANES_ISA::fastSinPolyMany<W>, &BW_LANES_ISA::fastAtanMany<W>, &BW_LANES_ISA::exp2Many<W>};
}

}  // namespace

std::vector<VoiceUnitsAtWidth> voiceUnitsAtEveryWidth() {
  std::vector<VoiceUnitsAtWidth> widths = {unitsAt<1>(), unitsAt<4>()};
#if defined(BW_TEST_WIDTH_8)
  if (BW_LANES_ISA::processorHasAvx2()) widths.push_back(voiceUnitsAtWidth8());
#endif
  return widths;
}
