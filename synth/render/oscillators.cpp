// The oscillators of many voices at one lane width above one.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
template void oscillatorRenderMany<kRenderWidth>(Oscillator* const* osc, float* const* buffers, int count, int n,
                                                 const float* const* aux);
}  // namespace BW_LANES_ISA
