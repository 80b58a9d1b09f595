// Patch bank: patch lookup by program and the modulation evaluation shared by voices and channels.
#include "synth/patch_bank.h"

#include <cmath>

namespace {

inline uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Stands in for a missing bank: one voice, no parameters, no modulation.
constexpr uint8_t kEmptyPatch[kPatchModEntries] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};

}  // namespace

const uint8_t* patchForChannel(const EngineState& state, int channel) {
  const uint8_t* bank = state.patchBank;
  if (bank == nullptr) return kEmptyPatch;
  uint32_t program = state.channelControls[channel][0] & 0x7Fu;
  // The offset table ends where the nearest patch begins; a program past its end has no
  // entry and plays program 0 instead of reading patch bytes from arbitrary places.
  uint32_t tableEnd = read32(bank);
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

float modulationSource(const EngineState& state, int source, int voice, int channel) {
  const Voice& v = state.voices[voice];
  switch (source) {
    case 0: return v.velocity;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      return static_cast<float>(state.channelControls[channel][source]);
    case 8: return v.envelopes[0].output;
    case 9: return v.envelopes[1].output;
    case 10: return v.lfos[0].output;
    case 11: return v.lfos[1].output;
    default: return static_cast<float>(v.note - 48) * 2.0f;  // key, centred on note 48
  }
}

void applyModulation(const EngineState& state, const uint8_t* patch, int first, int count,
                     float* params, int sourceVoice, int sourceChannel) {
  int entries = patch[kPatchModCount];
  const uint8_t* e = patch + kPatchModEntries;
  for (int i = 0; i < entries; ++i, e += 3) {
    int destination = e[2];
    if (destination < first || destination >= first + count) continue;
    float s = modulationSource(state, e[0], sourceVoice, sourceChannel);
    float f = (static_cast<float>(e[1]) - 64.0f) * 0.0078125f * 2.0f;
    float& x = params[destination - first];
    x = x + s * f;
    // Clamped after every entry, so entries sharing a destination act in list order;
    // the sign test also turns -0 into 0.
    if (std::signbit(x)) {
      x = 0.0f;
    } else if (x > 128.0f) {
      x = 128.0f;
    }
  }
}
