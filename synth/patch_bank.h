// Patch bank: patch lookup by program and the modulation evaluation shared by voices and channels.
#pragma once
#include <cstdint>
#include "synth/engine_state.h"

inline constexpr int kPatchVoiceLimit = 88;
inline constexpr int kPatchModCount = 89;
inline constexpr int kPatchModEntries = 90;

// The patch of the channel's current program, read in place.
const uint8_t* patchForChannel(const EngineState& state, int channel);

// Value of a modulation source for a source voice and channel.
float modulationSource(const EngineState& state, int source, int voice, int channel);

// Applies the patch's entries whose destination lies in [first, first + count) to
// params[destination - first], clamping after each entry.
void applyModulation(const EngineState& state, const uint8_t* patch, int first, int count,
                     float* params, int sourceVoice, int sourceChannel);
