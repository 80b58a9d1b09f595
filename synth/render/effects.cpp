// The channels' effect chains at one lane width.
#include "synth/render/parts.h"

namespace BW_LANES_ISA {
// These instantiations emit the code that parts.h declares extern at this width, so the other
// units link to it; each signature has to match its declaration there.
template void channelEffectsRender<kRenderWidth>(const EffectBuses& b, ChannelEffects& ce, float* x, int n);
template void channelEffectsAddToBuses<kRenderWidth>(const EffectBuses& b, const ChannelEffects& ce,
                                                     const float* frames, int n);
template void channelEffectsProcessMany<kRenderWidth>(float r, ChannelEffects* const* ce, float* const* frames,
                                                      int count, int n);
}  // namespace BW_LANES_ISA
