// The units' renders at the build's native width, as plain functions, for tests and benchmarks.
#pragma once
#include "synth/effects/bass_shelf.h"
#include "synth/effects/channel_effects.h"
#include "synth/effects/effect_buses.h"
#include "synth/effects/master_reverb.h"
#include "synth/effects/master_stage.h"
#include "synth/effects/mod_delay.h"
#include "synth/rate_constants.h"
#include "synth/voice/dc_blocker.h"
#include "synth/voice/filter.h"
#include "synth/voice/oscillator.h"
#include "synth/voice/shaper.h"
#include "synth/voice/voice.h"

// Sample k is read at in + k*stride and written at out + k*stride; in may equal out.
void filterRender(Filter& f, const float* in, float* out, int n);
// count independent filters side by side, filter k from in[k] into out[k] (n samples each,
// consecutive); each computes exactly what filterRender gives it. in[k] may equal out[k].
void filterRenderMany(Filter* const* f, const float* const* in, float* const* out, int count, int n);

// n frames into the voice's mono work buffer; aux[0] and aux[1] are the engine's aux buses
// (stereo frames), read by AuxIn1 and AuxIn2.
void oscillatorRender(Oscillator& osc, float* buffer, int n, const float* const* aux);
// oscillatorRender of count oscillators, oscillator k on buffers[k].
void oscillatorRenderMany(Oscillator* const* osc, float* const* buffers, int count, int n, const float* const* aux);

// The mono signal of count voices (voice k into work[k]: oscillators, filters, shaper, DC
// blocker, gain ramp), and then, voice by voice, the pan added into a stereo buffer of n frames.
void voiceRenderMany(Voice* const* voices, float* const* work, int count, int n, const RateConstants& rate,
                     const float* const* aux);
void voiceMixOut(Voice& v, const float* work, float* frames, int n);
// Both for one voice: n frames into the mono buffer work, added, panned, into the stereo frames.
void voiceRender(Voice& v, float* work, float* frames, int n, const RateConstants& rate, const float* const* aux);

// r: the engine's dcCoefficient.
void dcBlockMono(DcBlocker& s, float* buffer, int n, float r);
void dcBlockStereo(DcBlocker& s, float* frames, int n, float r);
// dcBlockMono on count independent buffers at once, blocker k on buffers[k].
void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n, float r);
// dcBlockStereo on count independent interleaved buffers at once.
void dcBlockStereoMany(DcBlocker* const* s, float* const* frames, int count, int n, float r);
// dcBlockMonoMany, and then each buffer k scaled by a gain that starts at gain[k] and moves by
// step[k] after every sample, all in one pass; gain[k] is left at the gain reached.
void dcBlockGainMonoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* step, int count,
                         int n, float r);

void shaperRenderMono(Shaper& s, float* buffer, int n);
void shaperRenderStereo(Shaper& s, float* frames, int n);

void bassShelfRender(BassShelf& s, float* frames, int n);
// bassShelfRender on count independent interleaved buffers, shelf k on frames[k].
void bassShelfRenderMany(BassShelf* const* s, float* const* frames, int count, int n);

// A channel's frames in place (taking the aux returns from the buses), added into the buses.
void channelEffectsRender(const EffectBuses& buses, ChannelEffects& ce, float* frames, int frameCount);
// count channels side by side, channel k on frames[k], added into the buses in the order given:
// the same as channelEffectsRender on each in turn. None may return from or send to the aux buses.
void channelEffectsRenderMany(const EffectBuses& buses, ChannelEffects* const* ce, float* const* frames, int count,
                              int frameCount);
// The two halves of channelEffectsRenderMany: the chains of count channels in place, and then,
// channel by channel in order, the output of one into the buses.
void channelEffectsProcessMany(float dcCoefficient, ChannelEffects* const* ce, float* const* frames, int count,
                               int frameCount);
void channelEffectsAddToBuses(const EffectBuses& buses, const ChannelEffects& ce, const float* frames,
                              int frameCount);

// Reads reverbBus, adds into masterBus; resets after a block that underflowed.
void masterReverbProcess(MasterReverb& r, const float* reverbBus, float* masterBus, int frameCount);
void modDelayProcessStereoInPlace(ModDelay& d, float* frames, int frameCount);
void modDelayProcessMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput, int frameCount);
// The master stages over the buses of a block, in order: the reverb and delay sends into the
// master bus, which the rest process in place.
void masterStageRender(MasterStage& m, const EffectBuses& buses, int frameCount);
