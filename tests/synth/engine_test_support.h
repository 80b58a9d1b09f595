// Small hand-built patch banks and a heap-held engine for the engine tests.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/engine.h"

// Builds patch banks in memory and runs an engine on them. A TestPatch gathers parameters, a voice
// limit and modulation triples, buildBank turns a list of them into bytes, and TestEngine
// initialises a heap-held state from those bytes. The engine hands out pointers into the bank, so
// TestEngine keeps the bytes next to the state for as long as it lives.
struct TestPatch {
  uint8_t params[88] = {};
  uint8_t voiceLimit = 64;
  std::vector<uint8_t> modulation;  // source, amount, destination triples
  TestPatch& mod(uint8_t source, uint8_t amount, uint8_t destination) {
    modulation.insert(modulation.end(), {source, amount, destination});
    return *this;
  }
};

// Offset table of all programs, then the patches back to back.
inline std::vector<uint8_t> buildBank(const std::vector<TestPatch>& patches) {
  // The table's space is reserved first, so bank.size() is each patch's offset: with two patches
  // the first starts at 8. Offsets are stored low byte first.
  std::vector<uint8_t> bank(4 * patches.size());
  for (size_t p = 0; p < patches.size(); ++p) {
    uint32_t offset = static_cast<uint32_t>(bank.size());
    for (int b = 0; b < 4; ++b) bank[4 * p + b] = static_cast<uint8_t>(offset >> (8 * b));
    const TestPatch& t = patches[p];
    bank.insert(bank.end(), t.params, t.params + 88);
    bank.push_back(t.voiceLimit);
    // The count is a single byte, so a patch can hold at most 255 triples.
    bank.push_back(static_cast<uint8_t>(t.modulation.size() / 3));
    bank.insert(bank.end(), t.modulation.begin(), t.modulation.end());
  }
  return bank;
}

struct TestEngine {
  std::vector<uint8_t> bank;
  std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
  explicit TestEngine(const std::vector<TestPatch>& patches, int32_t rate = 44100,
                      int64_t seed = kSeedFromCounter)
      : bank(buildBank(patches)) {
    engineInit(*state, bank.data(), rate, seed);
  }
  EngineState& operator*() { return *state; }
  EngineState* operator->() { return state.get(); }
  void events(std::vector<uint8_t> bytes) {
    bytes.push_back(0xFD);
    engineProcessEvents(*state, bytes.data());
  }
  int voicesOn(int channel) const {
    int n = 0;
    for (int v = 0; v < kVoices; ++v) n += state->voiceChannel[v] == channel;
    return n;
  }
};
