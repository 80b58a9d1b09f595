// Voice allocation with stealing, per-block voice control and the note lifecycle.
#include "synth/voice_alloc.h"

#include <cstring>

#include "synth/patch_bank.h"
#include "synth/voice/voice.h"

namespace {

enum class Pick { Released, Any, ReleasedOfChannel, OfChannel };

// Oldest voice of a kind: strictly smaller stamps win, starting from the note counter,
// so among equal stamps the lowest index is kept.
int oldestVoice(const EngineState& state, Pick kind, int channel) {
  uint32_t best = state.noteCounter;
  int chosen = -1;
  for (int v = 0; v < kVoices; ++v) {
    int owner = state.voiceChannel[v];
    if (owner < 0) continue;
    bool released = state.voices[v].gate == 0;
    bool match = kind == Pick::Any || (kind == Pick::Released && released) ||
                 (kind == Pick::OfChannel && owner == channel) ||
                 (kind == Pick::ReleasedOfChannel && owner == channel && released);
    if (match && state.voiceStamp[v] < best) {
      best = state.voiceStamp[v];
      chosen = v;
    }
  }
  return chosen;
}

// Every parameter of voice v from the patch and the sources' values now, which the next
// evaluation compares with.
void evaluateAll(EngineState& state, int v, int channel, const ModulationPlan& plan) {
  float* p = state.voiceParams[v];
  for (int i = 0; i < kVoiceParams; ++i) p[i] = static_cast<float>(plan.patch[i]);
  modulationSourceValues(state, v, channel, state.voiceSources[v]);
  modulationPlanApply(plan, kVoiceSide, plan.patch, state.voiceSources[v], kAllModulationSources, p);
  state.voiceParamsPatch[v] = plan.patch;
}

}  // namespace

int allocateVoice(EngineState& state, int channel, int note, int velocity) {
  const uint8_t* patch = patchForChannel(state, channel);
  int limit = patch[kPatchVoiceLimit];
  if (limit == 0) limit = 1;  // a channel always gets at least one voice
  int count = 0;
  for (int v = 0; v < kVoices; ++v) count += state.voiceChannel[v] == channel;

  int chosen = -1;
  if (count < limit) {
    for (int v = 0; v < kVoices && chosen < 0; ++v)
      if (state.voiceChannel[v] < 0) chosen = v;
    if (chosen < 0) chosen = oldestVoice(state, Pick::Released, channel);
    if (chosen < 0) chosen = oldestVoice(state, Pick::Any, channel);
  } else {
    chosen = oldestVoice(state, Pick::ReleasedOfChannel, channel);
    if (chosen < 0) chosen = oldestVoice(state, Pick::OfChannel, channel);
  }
  if (chosen < 0) return -1;  // only after the note counter has wrapped: the note is dropped

  // A voice still bound to a channel is stolen from it; counted for inspection only.
  const int loser = state.voiceChannel[chosen];
  if (loser >= 0) {
    if (count < limit) state.poolSteals[loser] += 1;
    else state.limitSteals[loser] += 1;
  }
  state.voiceChannel[chosen] = channel;
  state.channelLastVoice[channel] = chosen;
  state.voiceStamp[chosen] = state.noteCounter;
  state.noteCounter += 1;
  // Evaluated while the voice still holds its previous note, velocity and modulator outputs.
  voiceEvaluate(state, chosen);
  voiceNoteStart(state.voices[chosen], note, velocity, state.rate);
  return chosen;
}

void voiceEvaluate(EngineState& state, int v) {
  const int channel = state.voiceChannel[v];
  if (channel < 0) return;
  evaluateAll(state, v, channel, state.channelPlans[channel]);
  voiceSetup(state.voices[v], state.voiceParams[v], state.rate);
}

uint64_t voiceEvaluateMoved(EngineState& state, int v) {
  const int channel = state.voiceChannel[v];
  if (channel < 0) return 0;
  const ModulationPlan& plan = state.channelPlans[channel];
  // Parameters not evaluated from this patch yet: all of them again, at the set-up.
  if (state.voiceParamsPatch[v] != plan.patch) return kEvaluateAll;
  // The same patch as at the last evaluation: only the parameters whose entries read a source
  // that moved since then can change.
  float sources[kModulationSources];
  modulationSourceValues(state, v, channel, sources);
  const uint32_t moved = modulationSourcesMoved(sources, state.voiceSources[v]);
  if (moved == 0) return 0;
  std::memcpy(state.voiceSources[v], sources, sizeof sources);
  return modulationPlanApply(plan, kVoiceSide, plan.patch, sources, moved, state.voiceParams[v]);
}

void voiceSetupMoved(EngineState& state, int v, uint64_t changed) {
  if (changed == 0) return;
  float* p = state.voiceParams[v];
  if (changed == kEvaluateAll) {
    // Every parameter, and the units whose parameters changed set up again.
    const int channel = state.voiceChannel[v];
    float previous[kVoiceParams];
    std::memcpy(previous, p, sizeof previous);
    evaluateAll(state, v, channel, state.channelPlans[channel]);
    voiceSetupChanged(state.voices[v], previous, p, state.rate);
    return;
  }
  voiceSetupParams(state.voices[v], p, changed, state.rate);
}

void voiceEvaluateChanged(EngineState& state, int v) { voiceSetupMoved(state, v, voiceEvaluateMoved(state, v)); }

void voiceControlUpdate(Voice& voice, const RateConstants& rate) {
  envelopeStep(voice.envelopes[0], voice.gate);
  envelopeStep(voice.envelopes[1], voice.gate);
  lfoStep(voice.lfos[0]);
  lfoStep(voice.lfos[1]);
  voiceGainRamp(voice, rate);
}

void voiceGainRamp(Voice& voice, const RateConstants& rate) {
  // The renderer moves the gain in a straight line to the envelope's output over the block.
  voice.gainStep = (voice.envelopes[0].output * 0.0078125f - voice.gain) * rate.blockLengthInverse;
}

void voiceNoteStart(Voice& voice, int note, int velocity, const RateConstants& rate) {
  voice.note = note;
  for (Oscillator& o : voice.oscillators) o.pitch = static_cast<float>(note) + voice.transpose;
  voice.velocity = static_cast<float>(velocity);
  voice.gate = 1;
  voice.envelopes[0].stage = Attack;
  voice.envelopes[1].stage = Attack;
  int mode = voice.resetMode;
  if (mode != 0 && mode != 2) mode = 1;
  if (mode != 0) {
    for (Oscillator& o : voice.oscillators) o.phase = 0;
  }
  if (mode == 2) {
    voice.envelopes[0].level = 0.0f;
    voice.envelopes[1].level = 0.0f;
    voice.gain = 0.0f;
    for (int i = 0; i < 3; ++i) oscillatorReset(voice.oscillators[i], i);
    filterClear(voice.filters[0]);
    filterClear(voice.filters[1]);
    shaperReset(voice.shaper);
  }
  for (Oscillator& o : voice.oscillators) oscillatorRetune(o, rate);
  lfoNoteStart(voice.lfos[0]);
  lfoNoteStart(voice.lfos[1]);
  dcBlockerClear(voice.dcBlocker);
}

void voiceRelease(Voice& voice) { voice.gate = 0; }
