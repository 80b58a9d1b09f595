// The voice render at one lane width: oscillators, filters, shaper, DC blocker and gain ramp.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
template void voiceRenderMany<kRenderWidth>(Voice* const* voices, float* const* work, int count, int n,
                                            const RateConstants& rate, const float* const* aux);
}  // namespace BW_LANES_ISA
