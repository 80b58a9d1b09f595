// A patch's modulation entries grouped by the parameter they move, evaluated per voice or channel.
#pragma once
#include <cstdint>

// Source values an evaluation reads: velocity, controllers 1-7, the two envelopes' and the two
// LFOs' outputs, and the key (every source number from 12 up).
inline constexpr int kModulationSources = 13;
inline constexpr uint32_t kAllModulationSources = (1u << kModulationSources) - 1;

// The entries that move one parameter, in list order.
struct ModulationTarget {
  uint8_t parameter;  // index into the evaluator's parameters
  uint8_t firstStep;
  uint8_t stepCount;
  uint16_t sources;  // bit s: a step reads source s
};

// A parameter depends only on its patch byte and on the sources its own entries read, each
// entry in list order with the clamp after it; so the entries are kept grouped by parameter,
// with their factors computed once, and a parameter none of whose sources moved keeps its
// value. The voice side's targets come first, then the channel side's.
struct ModulationPlan {
  const uint8_t* patch;  // the patch it was built from (its bytes are read in place)
  int32_t targetCount[2];  // voice side (parameters 0-58), channel side (59-87)
  ModulationTarget targets[88];
  uint8_t stepSource[255];  // source index 0-12
  float stepFactor[255];    // (amount - 64) / 128 * 2
};

// Parameters i to i + n - 1 as a mask of the form modulationPlanApply returns.
constexpr uint64_t parameterSpan(int i, int n) { return ((uint64_t{1} << n) - 1) << i; }

// side: 0 voice, 1 channel.
enum ModulationSide : int { kVoiceSide = 0, kChannelSide = 1 };

// Builds the plan of patch (its modulation count and entries).
void modulationPlanBuild(ModulationPlan& plan, const uint8_t* patch);

// Evaluates the side's targets that read a source in `moved` from their patch bytes (base:
// the side's first parameter byte) and the source values into params; returns a mask of the
// parameters whose bits changed (bit i: params[i]).
uint64_t modulationPlanApply(const ModulationPlan& plan, int side, const uint8_t* base, const float* sources,
                             uint32_t moved, float* params);
