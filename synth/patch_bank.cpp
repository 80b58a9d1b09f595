// Patch bank: patch lookup by program and the modulation evaluation shared by voices and channels.
#include "synth/patch_bank.h"

#include <bit>
#include <cmath>

namespace {

// Assembles the value byte by byte, lowest byte first, so an offset may sit at any alignment and
// reads the same on any host.
inline uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Stands in for a missing bank: one voice, no parameters, no modulation.
constexpr uint8_t kEmptyPatch[kPatchModEntries] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};

// Source numbers from 12 up all read the key.
inline int sourceIndex(int source) { return source < kModulationSources - 1 ? source : kModulationSources - 1; }

// Amount 64 is neutral: 96 gives a factor of 0.5, 0 gives -1 and 128 gives 1.
inline float entryFactor(int amount) { return (static_cast<float>(amount) - 64.0f) * 0.0078125f * 2.0f; }

// Clamped after every entry, so entries sharing a destination act in list order; the sign test
// also turns -0 into 0.
inline float clampParam(float x) {
  if (std::signbit(x)) return 0.0f;
  return x > 128.0f ? 128.0f : x;
}

// Signed: note 60 gives 24 and note 36 gives -24, so keys below the centre pull a parameter the
// other way.
inline float keySource(const Voice& v) { return static_cast<float>(v.note - 48) * 2.0f; }  // centred on note 48

}  // namespace

const uint8_t* patchLookup(const uint8_t* bank, uint32_t program) {
  if (bank == nullptr) return kEmptyPatch;
  program &= 0x7Fu;
  uint32_t tableEnd = read32(bank);
  // The table carries no count, so the lowest offset seen so far bounds it, and each entry is
  // checked against that bound before it is read. If entry 0 holds 8, the table has two entries:
  // program 1 passes (4 + 4 = 8), while program 2 needs 12 bytes and falls back to 0.
  for (uint32_t q = 1; q <= program; ++q) {
    if (4 * q + 4 > tableEnd) {
      program = 0;
      break;
    }
    uint32_t offset = read32(bank + 4 * q);
    if (offset < tableEnd) tableEnd = offset;
  }
  return bank + read32(bank + 4 * program);
}

void channelPatchSelect(EngineState& state, int channel) {
  const uint8_t* patch = patchLookup(state.patchBank, state.channelControls[channel][0]);
  ModulationPlan& plan = state.channelPlans[channel];
  // Compares addresses only, so bytes edited in place go unnoticed here; enginePatchEdited
  // rebuilds the plan for those.
  if (plan.patch != patch) modulationPlanBuild(plan, patch);
}

void enginePatchEdited(EngineState& state, const uint8_t* patch) {
  for (int ch = 0; ch < kChannels; ++ch)
    if (state.channelPlans[ch].patch == patch) modulationPlanBuild(state.channelPlans[ch], patch);
  // A null patch matches no real one, which marks the cached parameters as stale without computing
  // them here.
  for (int v = 0; v < kVoices; ++v)
    if (state.voiceParamsPatch[v] == patch) state.voiceParamsPatch[v] = nullptr;
  for (int ch = 0; ch < kChannels; ++ch)
    if (state.channelParamsPatch[ch] == patch) state.channelParamsPatch[ch] = nullptr;
}

void modulationPlanBuild(ModulationPlan& plan, const uint8_t* patch) {
  plan.patch = patch;
  const int entries = patch[kPatchModCount];
  const uint8_t* e = patch + kPatchModEntries;
  // Each parameter's entries in list order; destinations from 88 up have no effect.
  int targets = 0, steps = 0;
  // One pass over the list per destination keeps list order within each group. The entry count is
  // a byte, so there are at most 255 steps and the step indices fit in uint8_t.
  for (int d = 0; d < kVoiceParams + kChannelParams; ++d) {
    if (d == kVoiceParams) plan.targetCount[kVoiceSide] = targets;
    // The slot is provisional: without entries for d, targets does not advance and the next
    // destination overwrites it.
    ModulationTarget& t = plan.targets[targets];
    t.firstStep = static_cast<uint8_t>(steps);
    t.sources = 0;
    for (int i = 0; i < entries; ++i) {
      if (e[3 * i + 2] != d) continue;
      const int source = sourceIndex(e[3 * i]);
      plan.stepSource[steps] = static_cast<uint8_t>(source);
      plan.stepFactor[steps++] = entryFactor(e[3 * i + 1]);
      t.sources = static_cast<uint16_t>(t.sources | 1u << source);
    }
    if (steps == t.firstStep) continue;
    // Channel parameters are renumbered from their own side's start: destination 65 becomes 6.
    t.parameter = static_cast<uint8_t>(d < kVoiceParams ? d : d - kVoiceParams);
    t.stepCount = static_cast<uint8_t>(steps - t.firstStep);
    ++targets;
  }
  plan.targetCount[kChannelSide] = targets - plan.targetCount[kVoiceSide];
}

uint64_t modulationPlanApply(const ModulationPlan& plan, int side, const uint8_t* base, const float* sources,
                             uint32_t moved, float* params) {
  uint64_t changed = 0;
  const int first = side == kVoiceSide ? 0 : plan.targetCount[kVoiceSide];
  const int end = first + plan.targetCount[side];
  for (int k = first; k < end; ++k) {
    const ModulationTarget& t = plan.targets[k];
    if ((t.sources & moved) == 0) continue;
    // Restarts from the patch byte, not the previous result, so every step runs again even if a
    // single source moved. With byte 100, steps of +64 and then -20 give 128 and 108; in the
    // reverse order they give 80 and 128.
    float x = static_cast<float>(base[t.parameter]);
    for (int i = t.firstStep, stop = t.firstStep + t.stepCount; i < stop; ++i)
      x = clampParam(x + sources[plan.stepSource[i]] * plan.stepFactor[i]);
    float& out = params[t.parameter];
    // Parameters without entries are never written here, so the caller has to fill those in params
    // itself.
    if (std::bit_cast<uint32_t>(x) != std::bit_cast<uint32_t>(out)) {
      out = x;
      changed |= uint64_t{1} << t.parameter;
    }
  }
  return changed;
}

void modulationSourceValues(const EngineState& state, int voice, int channel, float* values) {
  const Voice& v = state.voices[voice];
  values[0] = v.velocity;
  // Control 0 is the channel's program, so source 0 is free to carry velocity and controls 1-7
  // keep their own numbers.
  for (int c = 1; c <= 7; ++c) values[c] = static_cast<float>(state.channelControls[channel][c]);
  values[8] = v.envelopes[0].output;
  values[9] = v.envelopes[1].output;
  values[10] = v.lfos[0].output;
  values[11] = v.lfos[1].output;
  values[12] = keySource(v);
}

uint32_t modulationSourcesMoved(const float* a, const float* b) {
  uint32_t moved = 0;
  for (int s = 0; s < kModulationSources; ++s)
    moved |= static_cast<uint32_t>(std::bit_cast<uint32_t>(a[s]) != std::bit_cast<uint32_t>(b[s])) << s;
  return moved;
}
