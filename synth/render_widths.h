// Block renders built for this processor's lane widths, and the choice among them.
#pragma once

struct EngineState;

using RenderBlockFn = void (*)(EngineState& state, int count);
// The voices' part of the control step: evaluation, set-up, envelopes and LFOs, freeing.
using ControlVoicesFn = void (*)(EngineState& state);

// The block render at a lane width (1, 4 or 8), or nullptr when this build or this processor
// has none at that width.
RenderBlockFn renderBlockAtWidth(int width);
// The voices' control step at the same width (nullptr where the block render has none).
ControlVoicesFn controlVoicesAtWidth(int width);

// The widest lane width this build and processor render at.
int bestLaneWidth();

// A width's block render and the voices' control step, which always come as a pair: built by
// the render units of that width (synth/render/), for the widths the build has.
struct WidthPaths {
  RenderBlockFn renderBlock = nullptr;
  ControlVoicesFn controlVoices = nullptr;
};
template <int W>
WidthPaths widthPaths();
template <>
WidthPaths widthPaths<1>();
template <>
WidthPaths widthPaths<4>();
template <>
WidthPaths widthPaths<8>();
