// Voice allocation and note lifecycle of the 64-voice pool.
#pragma once
#include "synth/engine_state.h"

int allocateVoice(EngineState& state, int channel, int note, int velocity);
void voiceEvaluate(EngineState& state, int v);
// voiceEvaluate for a sounding voice whose voiceParams hold its last set-up's parameters
// (every voice evaluated since its note start): only the units whose parameters changed
// are set up again. With the patch of its last evaluation (voiceParamsPatch), only the
// parameters whose entries read a source that moved since then (voiceSources) are evaluated.
void voiceEvaluateChanged(EngineState& state, int v);
// voiceEvaluateChanged in two halves, so that a control step can work out what the set-ups of
// all its voices need at once between them: the evaluation returns the parameters whose bits
// changed (kEvaluateAll: the patch changed, and the set-up evaluates every parameter), and the
// set-up takes that mask.
inline constexpr uint64_t kEvaluateAll = ~uint64_t{0};
uint64_t voiceEvaluateMoved(EngineState& state, int v);
void voiceSetupMoved(EngineState& state, int v, uint64_t changed);
void voiceControlUpdate(Voice& voice, const RateConstants& rate);
// The gain step of voiceControlUpdate, after the envelopes' steps.
void voiceGainRamp(Voice& voice, const RateConstants& rate);
void voiceNoteStart(Voice& voice, int note, int velocity, const RateConstants& rate);
void voiceRelease(Voice& voice);
