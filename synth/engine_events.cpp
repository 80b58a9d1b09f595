// Channel messages: the event-stream parser with running status and its handlers.
#include "synth/engine.h"

#include "synth/fp_mode.h"
#include "synth/patch_bank.h"
#include "synth/voice_alloc.h"

namespace {

constexpr uint8_t kStreamEnd = 0xFD;
constexpr int kSpeechChannel = 15;

void noteOff(EngineState& state, int ch, int note) {
  if (ch == kSpeechChannel) speechNoteEndHook(state.speech);
  for (int v = 0; v < kVoices; ++v) {
    Voice& voice = state.voices[v];
    if (state.voiceChannel[v] == ch && voice.note == note && voice.gate != 0) {
      voiceRelease(voice);
      return;
    }
  }
}

void noteOn(EngineState& state, int ch, int note, int velocity) {
  if (velocity == 0) {
    noteOff(state, ch, note);
    return;
  }
  if (ch == kSpeechChannel) speechNoteStartHook(state.speech);
  allocateVoice(state, ch, note, velocity);
}

void controller(EngineState& state, int ch, int number, int value) {
  if (number >= 1 && number <= 7) {
    state.channelControls[ch][number] = static_cast<uint8_t>(value);
    if (ch == kSpeechChannel) speechControllerHook(state.speech, number, value);
  } else if (number == 120) {
    // All sound off: the voices stop at once.
    for (int v = 0; v < kVoices; ++v) {
      if (state.voiceChannel[v] != ch) continue;
      const uint32_t seed0 = engineDrawSeed(state);
      const uint32_t seed1 = engineDrawSeed(state);
      voiceReset(state.voices[v], seed0, seed1);
      state.voiceChannel[v] = -1;
    }
  } else if (number >= 123 && number <= 127) {
    // All notes off and the mode messages: every voice goes into its release.
    if (ch == kSpeechChannel) speechNoteEndHook(state.speech);
    for (int v = 0; v < kVoices; ++v)
      if (state.voiceChannel[v] == ch) voiceRelease(state.voices[v]);
  }
}

void programChange(EngineState& state, int ch, int byte) {
  uint8_t program = static_cast<uint8_t>(byte & 0x7F);
  if (program != state.channelControls[ch][0]) {
    state.channelControls[ch][0] = program;
    channelPatchSelect(state, ch);
    for (int v = 0; v < kVoices; ++v)
      if (state.voiceChannel[v] == ch) state.voiceChannel[v] = -1;
  }
  for (int c = 1; c <= 6; ++c) state.channelControls[ch][c] = 0;
}

}  // namespace

void engineProcessEvents(EngineState& state, const uint8_t* stream) {
  FpModeGuard mode;
  const uint8_t* p = stream;
  for (;;) {
    uint8_t b = *p;
    if (b & 0x80) {
      if (b == kStreamEnd) return;
      state.runningStatus = b;
      ++p;
    }
    int status = state.runningStatus;
    if ((status & 0x80) == 0) return;  // data bytes with no status to continue
    int ch = status & 0x0F;
    int kind = (status >> 4) & 0x0F;
    // Data bytes are taken as they come; a message cut short by the end byte is dropped.
    int dataBytes = (kind == 0xC || kind == 0xD) ? 1 : (kind == 0xF ? 0 : 2);
    for (int i = 0; i < dataBytes; ++i)
      if (p[i] == kStreamEnd) return;
    switch (kind) {
      case 0x8: noteOff(state, ch, p[0]); break;
      case 0x9: noteOn(state, ch, p[0], p[1]); break;
      case 0xB: controller(state, ch, p[0], p[1]); break;
      case 0xC: programChange(state, ch, p[0]); break;
      case 0xF:
        if (status == 0xFF) {
          const uint8_t* bank = state.patchBank;
          int32_t rate = state.sampleRate;
          const int32_t width = state.laneWidth;
          const EngineWorkers* workers = state.workers;
          engineInit(state, bank, rate, state.fixedSeed);
          engineSetLaneWidth(state, width);
          engineSetWorkers(state, workers);  // also clears the running status
        } else {
          // Other system bytes carry nothing for the engine; data bytes after them are skipped.
          while ((*p & 0x80) == 0) ++p;
        }
        break;
      default: break;  // poly pressure, channel pressure, pitch bend: read past
    }
    p += dataBytes;
  }
}
