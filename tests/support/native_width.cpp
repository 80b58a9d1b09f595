// The units' renders at the build's native width (one lane in a build of that width alone).
#include "tests/support/native_width.h"

#include "synth/effects/bass_shelf_render.h"
#include "synth/effects/channel_effects_render.h"
#include "synth/effects/master_reverb_render.h"
#include "synth/effects/master_stage_render.h"
#include "synth/effects/mod_delay_render.h"
#include "synth/engine_widths.h"
#include "synth/voice/dc_blocker_render.h"
#include "synth/voice/filter_render.h"
#include "synth/voice/oscillator_render.h"
#include "synth/voice/shaper_render.h"
#include "synth/voice/voice_render.h"

namespace lanes = BW_LANES_ISA;
using lanes::kWrapperWidth;

// Lets callers use the lane templates as ordinary functions: nearly every function passes its
// arguments unchanged to a template in the namespace behind BW_LANES_ISA, with kWrapperWidth as
// the lane count. The single-object voiceRender and bassShelfRender instead build arrays of length
// one and take the path for many objects. Nothing is stored here, so state that carries from one
// block to the next lives in the objects and arrays the caller passes.
void filterRender(Filter& f, const float* in, float* out, int n) { lanes::filterRender<kWrapperWidth>(f, in, out, n); }
void filterRenderMany(Filter* const* f, const float* const* in, float* const* out, int count, int n) {
  lanes::filterRenderMany<kWrapperWidth>(f, in, out, count, n);
}

void oscillatorRender(Oscillator& osc, float* buffer, int n, const float* const* aux) {
  lanes::oscillatorRender<kWrapperWidth>(osc, buffer, n, aux);
}
void oscillatorRenderMany(Oscillator* const* osc, float* const* buffers, int count, int n, const float* const* aux) {
  lanes::oscillatorRenderMany<kWrapperWidth>(osc, buffers, count, n, aux);
}

// Each voice needs a work buffer of its own, because the signals of all count voices must still be
// there when voiceMixOut reads them afterwards.
void voiceRenderMany(Voice* const* voices, float* const* work, int count, int n, const RateConstants& rate,
                     const float* const* aux) {
  lanes::voiceRenderMany<kWrapperWidth>(voices, work, count, n, rate, aux);
}
// Call after voiceRenderMany has filled work for this voice. It adds to frames, so the caller
// clears those 2 * n floats before the first voice of a channel.
void voiceMixOut(Voice& v, const float* work, float* frames, int n) {
  lanes::voiceMixOut<kWrapperWidth>(v, work, frames, n);
}
// With a count of 1 the voice takes the same path as a group. The mix must come second, since it
// reads what the first call left in work; work can then be reused for the next voice.
void voiceRender(Voice& v, float* work, float* frames, int n, const RateConstants& rate, const float* const* aux) {
  Voice* voices[1] = {&v};
  float* buffers[1] = {work};
  voiceRenderMany(voices, buffers, 1, n, rate, aux);
  voiceMixOut(v, work, frames, n);
}

void dcBlockMono(DcBlocker& s, float* buffer, int n, float r) { lanes::dcBlockMono<kWrapperWidth>(s, buffer, n, r); }
void dcBlockStereo(DcBlocker& s, float* frames, int n, float r) {
  lanes::dcBlockStereo<kWrapperWidth>(s, frames, n, r);
}
void dcBlockMonoMany(DcBlocker* const* s, float* const* buffers, int count, int n, float r) {
  lanes::dcBlockMonoMany<kWrapperWidth>(s, buffers, count, n, r);
}
void dcBlockStereoMany(DcBlocker* const* s, float* const* frames, int count, int n, float r) {
  lanes::dcBlockStereoMany<kWrapperWidth>(s, frames, count, n, r);
}
// gain is both input and output, while step is only read. With gain[k] = 0.5, step[k] = 1/128 and
// n = 64, the first sample is scaled by 0.5, the last by 127/128, and gain[k] ends at 1.0, ready
// for the next block.
void dcBlockGainMonoMany(DcBlocker* const* s, float* const* buffers, float* gain, const float* step, int count,
                         int n, float r) {
  lanes::dcBlockGainMonoMany<kWrapperWidth>(s, buffers, gain, step, count, n, r);
}

void shaperRenderMono(Shaper& s, float* buffer, int n) { lanes::shaperRenderMono<kWrapperWidth>(s, buffer, n); }
void shaperRenderStereo(Shaper& s, float* frames, int n) { lanes::shaperRenderStereo<kWrapperWidth>(s, frames, n); }

void bassShelfRender(BassShelf& s, float* frames, int n) {
  BassShelf* one[1] = {&s};
  // frames is a by-value parameter, so &frames serves as an array of one buffer pointer, valid for
  // the length of this call.
  lanes::bassShelfRenderMany<kWrapperWidth>(one, &frames, 1, n);
}
void bassShelfRenderMany(BassShelf* const* s, float* const* frames, int count, int n) {
  lanes::bassShelfRenderMany<kWrapperWidth>(s, frames, count, n);
}

void channelEffectsRender(const EffectBuses& buses, ChannelEffects& ce, float* frames, int frameCount) {
  lanes::channelEffectsRender<kWrapperWidth>(buses, ce, frames, frameCount);
}
// The order of ce matters to the last bit, because float sums into the buses depend on the order
// of the additions.
void channelEffectsRenderMany(const EffectBuses& buses, ChannelEffects* const* ce, float* const* frames, int count,
                              int frameCount) {
  lanes::channelEffectsRenderMany<kWrapperWidth>(buses, ce, frames, count, frameCount);
}
// Takes the coefficient alone instead of the buses, so it has no aux buses to read returns from
// and adds nothing to the mix.
void channelEffectsProcessMany(float dcCoefficient, ChannelEffects* const* ce, float* const* frames, int count,
                               int frameCount) {
  lanes::channelEffectsProcessMany<kWrapperWidth>(dcCoefficient, ce, frames, count, frameCount);
}
void channelEffectsAddToBuses(const EffectBuses& buses, const ChannelEffects& ce, const float* frames,
                              int frameCount) {
  lanes::channelEffectsAddToBuses<kWrapperWidth>(buses, ce, frames, frameCount);
}

// reverbBus is mono with frameCount samples; masterBus is interleaved stereo with twice as many
// floats.
void masterReverbProcess(MasterReverb& r, const float* reverbBus, float* masterBus, int frameCount) {
  lanes::masterReverbProcess<kWrapperWidth>(r, reverbBus, masterBus, frameCount);
}
void modDelayProcessStereoInPlace(ModDelay& d, float* frames, int frameCount) {
  lanes::modDelayProcessStereoInPlace<kWrapperWidth>(d, frames, frameCount);
}
void modDelayProcessMonoSend(ModDelay& d, const float* monoInput, float* stereoOutput, int frameCount) {
  lanes::modDelayProcessMonoSend<kWrapperWidth>(d, monoInput, stereoOutput, frameCount);
}
// Call once per block, after the last channel has been added to the buses; sends added later would
// miss this block.
void masterStageRender(MasterStage& m, const EffectBuses& buses, int frameCount) {
  lanes::masterStageRender<kWrapperWidth>(m, buses, frameCount);
}
