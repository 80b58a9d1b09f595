// The block render at one lane width, shared out among translation units: what each unit builds.
#pragma once
// Each unit of this folder is built once for each lane width of the build (BW_RENDER_WIDTH), on
// that width's instruction set, and the loop families once for each of their parts
// (BW_RENDER_PART): one unit holding all of them took minutes to compile under the sanitizers.
// Every unit sees the others' shares declared here, so it builds only its own; the calls from
// one to another are a few per block.
#include "synth/block_render.h"
#include "synth/control_step.h"
#include "synth/render_widths.h"

#if !defined(BW_RENDER_WIDTH)
#error "the build gives each render unit its lane width"
#endif

namespace BW_LANES_ISA {

inline constexpr int kRenderWidth = BW_RENDER_WIDTH;
static_assert(kRenderWidth != 8 || kNativeWidth == 8, "the eight-lane units are built for AVX2");
#if BW_RENDER_WIDTH == 1 && !defined(BW_ENGINE_AT_1) || BW_RENDER_WIDTH == 4 && !defined(BW_ENGINE_AT_4) || \
    BW_RENDER_WIDTH == 8 && !defined(BW_ENGINE_AT_8)
#error "a render unit's width is one of the engine's"
#endif

// block.cpp
extern template void renderBlockAt<kRenderWidth>(EngineState& state, int count);
extern template void controlVoicesAt<kRenderWidth>(EngineState& state);
// voices.cpp, oscillators.cpp and filters.cpp: declared in their units' headers.
// effects.cpp
extern template void channelEffectsRender<kRenderWidth>(const EffectBuses& b, ChannelEffects& ce, float* x, int n);
extern template void channelEffectsAddToBuses<kRenderWidth>(const EffectBuses& b, const ChannelEffects& ce,
                                                            const float* frames, int n);
extern template void channelEffectsProcessMany<kRenderWidth>(float r, ChannelEffects* const* ce,
                                                             float* const* frames, int count, int n);
// master.cpp
extern template void masterStageRender<kRenderWidth>(MasterStage& m, const EffectBuses& b, int frameCount);

}  // namespace BW_LANES_ISA
