// The voices' part of the control step at one lane width.
#pragma once
#include "synth/engine_state.h"
#include "synth/lanes_isa.h"
#include "synth/voice/fast_math_render.h"
#include "synth/voice/lfo.h"
#include "synth/voice_alloc.h"

namespace BW_LANES_ISA {

// The control step of count voices, each independent of the others: evaluated and set up, its
// envelopes and LFOs stepped and its gain ramp set, and freed when its amplitude envelope went
// idle. The Sine LFOs' values are computed together, in lanes, after all the steps (nothing in
// a voice's step reads another voice's LFOs).
template <int W>
void controlVoiceList(EngineState& state, const int* voices, int count) {
  // First every voice's evaluation, and the exponents their set-ups will take, computed side
  // by side into exp2's memory.
  uint64_t changed[kVoices];
  float exponents[kSetupExponents * kVoices];
  int exponentCount = 0;
  for (int k = 0; k < count; ++k) {
    const int v = voices[k];
    changed[k] = voiceEvaluateMoved(state, v);
    if (changed[k] != 0 && changed[k] != kEvaluateAll)
      exponentCount += voiceSetupExponents(state.voices[v], state.voiceParams[v], changed[k], exponents + exponentCount);
  }
  if (exponentCount > 0) {
    float powers[kSetupExponents * kVoices];
    exp2Many<W>(exponents, powers, exponentCount);
    exp2Remember(exponents, powers, exponentCount);
  }
  float arguments[2 * kVoices];
  Lfo* sines[2 * kVoices];
  int sineCount = 0;
  for (int k = 0; k < count; ++k) {
    const int v = voices[k];
    Voice& voice = state.voices[v];
    voiceSetupMoved(state, v, changed[k]);
    envelopeStep(voice.envelopes[0], voice.gate);
    envelopeStep(voice.envelopes[1], voice.gate);
    for (Lfo& lfo : voice.lfos)
      if (lfoStepExceptSine(lfo, arguments[sineCount])) sines[sineCount++] = &lfo;
    voiceGainRamp(voice, state.rate);
    if (voice.envelopes[0].stage == Idle) state.voiceChannel[v] = -1;
  }
  if (sineCount == 0) return;
  float values[2 * kVoices];
  fastSinMany<W>(arguments, values, sineCount);
  for (int i = 0; i < sineCount; ++i) lfoSineOutput(*sines[i], values[i]);
}

// The voices' control step of a block, on the calling thread.
template <int W>
void controlVoicesAt(EngineState& state) {
  if constexpr (W == 1) {
    // One lane wide, the size build's width: every voice in turn.
    for (int v = 0; v < kVoices; ++v) {
      if (state.voiceChannel[v] < 0) continue;
      voiceEvaluateChanged(state, v);
      voiceControlUpdate(state.voices[v], state.rate);
      if (state.voices[v].envelopes[0].stage == Idle) state.voiceChannel[v] = -1;
    }
  } else {
    int list[kVoices];
    int count = 0;
    if (state.voicesStepped != 0) {
      for (int v = 0; v < kVoices; ++v) {
        if (state.voiceChannel[v] >= 0 && state.voiceStepped[v] == 0) list[count++] = v;
        state.voiceStepped[v] = 0;
      }
      state.voicesStepped = 0;
    } else {
      for (int v = 0; v < kVoices; ++v)
        if (state.voiceChannel[v] >= 0) list[count++] = v;
    }
    controlVoiceList<W>(state, list, count);
  }
}

}  // namespace BW_LANES_ISA
