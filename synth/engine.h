// Engine API: initialisation, settings, rendering, events and queries.
#pragma once
#include <cstdint>
#include "synth/engine_state.h"

// fixedSeed: kSeedFromCounter, or a value 0 to 2^32 - 1 that seeds every sample-and-hold LFO
// (for renders that must repeat); it holds for the engine's later resets too.
void engineInit(EngineState& state, const uint8_t* patchBank, int32_t sampleRate,
                int64_t fixedSeed = kSeedFromCounter);
void engineLoadSettings(EngineState& state, const uint8_t* settings);
// Renders the engine's blocks in lanes of width (1, 4 or 8; the same samples at every width);
// false, and no change, when this build or processor has no render at that width. engineInit
// picks the widest; the engine's own resets keep the width.
bool engineSetLaneWidth(EngineState& state, int32_t width);
// Shares the voices of each block among the workers' threads (nullptr: the calling thread
// alone); the samples are the same for any number of threads. The engine's own resets keep
// the workers; engineInit drops them.
void engineSetWorkers(EngineState& state, const EngineWorkers* workers);
void engineRender(EngineState& state, float* out, int32_t frameCount, float* outRight, int32_t add);
void engineProcessEvents(EngineState& state, const uint8_t* stream);

// Meter modes: 0 peak with decay, 1 mean square, kMeterNone no metering at all (an offline
// render that no one watches; the levels stay where they were).
inline constexpr int32_t kMeterNone = 2;
void engineSetMeterMode(EngineState& state, int32_t mode);
void engineGetChannelLevel(EngineState& state, int32_t channel, float& left, float& right);
void engineGetMasterLevel(EngineState& state, float& left, float& right);
void engineGetVoiceCounts(EngineState& state, int32_t* counts);  // 17 entries
void engineGetPrograms(EngineState& state, int32_t* programs);   // 16 entries
// Voices stolen from each channel (16 entries each): at a channel's voice limit, all 64 busy.
void engineGetVoiceSteals(EngineState& state, uint32_t* limitSteals, uint32_t* poolSteals);
uint32_t engineStateSize();
int32_t engineBlockLength(EngineState& state);
SpeechVoice& engineSpeechState(EngineState& state);

// Internals shared by the engine's units.
// The channels' effect chains and the master stage at their start, their delay lines wired into
// the state (zeroed before): engineInit's, and the fixtures' of the effects' tests and benchmarks.
void engineEffectsInit(EngineState& state);
void controlStep(EngineState& state);
// The channel's part of it: its patch and modulation evaluated into channelParams[ch] and
// pushed into its effect chain.
void controlChannel(EngineState& state, int ch);
void renderBlock(EngineState& state, int count);
void measureLevel(EngineState& state, const float* frames, int count, float* level);
// The seed of a sample-and-hold LFO at its initialisation.
uint32_t engineDrawSeed(const EngineState& state);
