// Master output stage: reverb, master delay, DC blocker, tone filter, compressor.
#pragma once

struct EngineState;

// Runs the master stages over the current block of the engine, in order.
void masterStageRender(EngineState& state, int frameCount);
