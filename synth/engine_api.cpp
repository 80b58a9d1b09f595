// Engine queries and settings: meters, voice counts, programs, sizes and the speech voice.
#include "synth/engine.h"

// Plain access to the shared EngineState. The getters copy values out of what rendering and event
// handling left there, while engineSpeechState hands out a reference, so writes through it reach
// the engine itself. Channel numbers index the arrays directly and must lie between 0 and
// kChannels - 1.
void engineSetMeterMode(EngineState& state, int32_t mode) { state.meterMode = mode; }

void engineGetChannelLevel(EngineState& state, int32_t channel, float& left, float& right) {
  left = state.channelLevels[channel][0];
  right = state.channelLevels[channel][1];
}

void engineGetMasterLevel(EngineState& state, float& left, float& right) {
  left = state.masterLevel[0];
  right = state.masterLevel[1];
}

void engineGetVoiceCounts(EngineState& state, int32_t* counts) {
  for (int i = 0; i <= kChannels; ++i) counts[i] = 0;
  for (int v = 0; v < kVoices; ++v) {
    int ch = state.voiceChannel[v];
    // A negative entry means the voice belongs to no channel. With voices on channels 2, 2 and 5,
    // counts[2] is 2, counts[5] is 1 and the total in counts[16] is 3.
    if (ch < 0) continue;
    counts[ch] += 1;
    counts[kChannels] += 1;
  }
}

void engineGetPrograms(EngineState& state, int32_t* programs) {
  for (int ch = 0; ch < kChannels; ++ch) programs[ch] = state.channelControls[ch][0];
}

void engineGetVoiceSteals(EngineState& state, uint32_t* limitSteals, uint32_t* poolSteals) {
  for (int ch = 0; ch < kChannels; ++ch) {
    limitSteals[ch] = state.limitSteals[ch];
    poolSteals[ch] = state.poolSteals[ch];
  }
}

uint32_t engineStateSize() { return static_cast<uint32_t>(sizeof(EngineState)); }

int32_t engineBlockLength(EngineState& state) { return state.rate.blockLength; }

SpeechVoice& engineSpeechState(EngineState& state) { return state.speech; }
