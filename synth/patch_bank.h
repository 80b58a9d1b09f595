// Patch bank: patch lookup by program and the modulation evaluation shared by voices and channels.
#pragma once
#include <cstdint>
#include "synth/engine_state.h"
#include "synth/patch_layout.h"
#include "synth/modulation_plan.h"


// The patch of a program in a bank (nullptr: no bank), read in place. The offset table ends
// where the nearest patch begins; a program past its end has no entry and plays program 0.
const uint8_t* patchLookup(const uint8_t* bank, uint32_t program);

// Resolves the channel's patch from its program and the engine's bank, with its modulation
// plan: whatever changes a channel's program or the bank calls it.
void channelPatchSelect(EngineState& state, int channel);

// The bytes of patch (a record of the engine's bank) were changed in place, its parameters or
// its modulation entries: the channels playing it plan its entries again, and every voice and
// channel playing it takes all its parameters again at the next control step.
void enginePatchEdited(EngineState& state, const uint8_t* patch);

// The patch of the channel's current program, read in place.
inline const uint8_t* patchForChannel(const EngineState& state, int channel) {
  return state.channelPlans[channel].patch;
}

// All of them, by source index (source numbers from 12 up are the key, index 12).
void modulationSourceValues(const EngineState& state, int voice, int channel, float* values);
// The mask of sources whose bits differ between a and b.
uint32_t modulationSourcesMoved(const float* a, const float* b);
