// Block renders built for this processor's lane widths, and the choice among them.
#pragma once

struct EngineState;

using RenderBlockFn = void (*)(EngineState& state, int count);

// The block render at a lane width (1, 4 or 8), or nullptr when this build or this processor
// has none at that width.
RenderBlockFn renderBlockAtWidth(int width);

// The widest lane width this build and processor render at.
int bestLaneWidth();
