// The channels' effect chains at one lane width.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
template void channelEffectsRender<kRenderWidth>(EngineState& e, ChannelEffects& ce, int n);
template void channelEffectsAddToBuses<kRenderWidth>(EngineState& e, const ChannelEffects& ce, const float* frames,
                                                     int n);
template void channelEffectsProcessMany<kRenderWidth>(EngineState& e, ChannelEffects* const* ce,
                                                      float* const* frames, int count, int n);
}  // namespace BW_LANES_ISA
