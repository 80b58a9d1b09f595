// Channel effect chain: DC blocker, compressor, bass shelf, shaper, modulated delay, router.
#include "synth/effects/channel_effects.h"

#include <cstring>

#include "synth/engine_state.h"
#include "synth/patch_bank.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr int kFirstChannelParam = 59;  // patch byte of the first channel-effect parameter
constexpr float kSendScale = 0.6f;      // 0.6000000238418579

// dst += src * gain over count floats.
inline void addScaled(float* dst, const float* src, float gain, int count) {
  for (int i = 0; i < count; ++i) dst[i] += src[i] * gain;
}

// Mono bus += (L + R) * gain.
inline void addSideSum(float* bus, const float* frames, float gain, int n) {
  for (int i = 0; i < n; ++i) bus[i] += (frames[2 * i] + frames[2 * i + 1]) * gain;
}

// The channel's output into the mono sends, the aux buses and the master bus.
void addToBuses(EngineState& e, const ChannelEffects& ce, const float* x, int n) {
  const int samples = 2 * n;
  if (ce.reverbLevel != 0.0f) addSideSum(e.reverbBus, x, ce.reverbLevel, n);
  if (ce.delayLevel != 0.0f) addSideSum(e.delayBus, x, ce.delayLevel, n);
  // The aux sends are pre-fader.
  if (ce.aux1Send != 0.0f) addScaled(e.auxBus1, x, ce.aux1Send, samples);
  if (ce.aux2Send != 0.0f) addScaled(e.auxBus2, x, ce.aux2Send, samples);
  addScaled(e.masterBus, x, ce.outputGain, samples);
}

}  // namespace

void channelEffectsInit(ChannelEffects& ce) {
  shaperReset(ce.shaper);
  modDelayReset(ce.modDelay);
  compressorInit(ce.compressor);
  dcBlockerClear(ce.inputDcBlocker);
  dcBlockerClear(ce.outputDcBlocker);
}

void channelEffectsEvaluate(EngineState& state, int ch) {
  const uint8_t* patch = patchForChannel(state, ch);
  if (patch == nullptr) return;  // no instrument for this program: the chain keeps its settings
  float previous[kChannelParams];
  float* p = state.channelParams[ch];
  std::memcpy(previous, p, sizeof previous);
  for (int i = 0; i < kChannelParams; ++i) p[i] = static_cast<float>(patch[kFirstChannelParam + i]);
  applyModulation(state, patch, kFirstChannelParam, kChannelParams, p, state.channelLastVoice[ch],
                  ch);
  // A compressor without a threshold (as engineInit leaves it) marks a chain never set up.
  ChannelEffects& ce = state.channels[ch];
  if (ce.compressor.invThreshold == 0.0f) {
    channelEffectsUpdate(ce, p, state.rate);
  } else {
    channelEffectsUpdateChanged(ce, previous, p, state.rate);
  }
}

namespace {

// The chain's own levels and order.
void channelOwnUpdate(ChannelEffects& ce, const float* p) {
  ce.outputGain = p[0] / 128.0f * kSendScale;
  ce.aux1Return = p[1] / 128.0f;
  ce.aux2Return = p[2] / 128.0f;
  ce.aux1Send = p[3] / 128.0f * kSendScale;
  ce.aux2Send = p[4] / 128.0f * kSendScale;
  // The mono sends are post-fader.
  ce.reverbLevel = p[5] / 128.0f * kSendScale * ce.outputGain;
  ce.delayLevel = p[6] / 128.0f * kSendScale * ce.outputGain;
  ce.delayFirst = roundToInt(p[7]);
}

inline bool sameParams(const float* a, const float* b, int n) {
  return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(float)) == 0;
}

}  // namespace

void channelEffectsUpdate(ChannelEffects& ce, const float* p, const RateConstants& rate) {
  channelOwnUpdate(ce, p);
  shaperSetup(ce.shaper, p + 9, rate);
  modDelaySetParameters(ce.modDelay, p + 13, rate);
  compressorSetParameters(ce.compressor, p + 20);
  bassShelfSetup(ce.bassShelf, p[8], rate);
}

void channelEffectsUpdateChanged(ChannelEffects& ce, const float* previous, const float* p,
                                 const RateConstants& rate) {
  // Each unit's set-up is a function of its own parameters (the compressor's resets come
  // only with a change of its mode), so a unit whose inputs kept their bits keeps its set-up.
  channelOwnUpdate(ce, p);
  if (!sameParams(previous + 9, p + 9, 4)) shaperSetup(ce.shaper, p + 9, rate);
  if (!sameParams(previous + 13, p + 13, 7)) modDelaySetParameters(ce.modDelay, p + 13, rate);
  if (!sameParams(previous + 20, p + 20, 9)) compressorSetParameters(ce.compressor, p + 20);
  if (!sameParams(previous + 8, p + 8, 1)) bassShelfSetup(ce.bassShelf, p[8], rate);
}

void channelEffectsRender(EngineState& e, ChannelEffects& ce, int n) {
  const float r = e.rate.dcCoefficient;
  float* x = e.channelBuffer;
  const int samples = 2 * n;

  // Returns hold only what lower-numbered channels sent in this block.
  if (ce.aux1Return != 0.0f) addScaled(x, e.auxBus1, ce.aux1Return, samples);
  if (ce.aux2Return != 0.0f) addScaled(x, e.auxBus2, ce.aux2Return, samples);

  dcBlockStereo(ce.inputDcBlocker, x, n, r);
  compressorProcess(ce.compressor, x, n, e.voiceWork[0]);
  bassShelfRender(ce.bassShelf, x, n);
  if (ce.delayFirst == 0) {
    shaperRenderStereo(ce.shaper, x, n);
    dcBlockStereo(ce.outputDcBlocker, x, n, r);
    modDelayProcessStereoInPlace(ce.modDelay, x, n);
  } else {
    modDelayProcessStereoInPlace(ce.modDelay, x, n);
    shaperRenderStereo(ce.shaper, x, n);
    dcBlockStereo(ce.outputDcBlocker, x, n, r);
  }

  addToBuses(e, ce, x, n);
}

void channelEffectsAddToBuses(EngineState& e, const ChannelEffects& ce, const float* frames, int n) {
  addToBuses(e, ce, frames, n);
}

void channelEffectsRenderMany(EngineState& e, ChannelEffects* const* ce, float* const* frames, int count, int n) {
  channelEffectsProcessMany(e, ce, frames, count, n);
  for (int k = 0; k < count; ++k) addToBuses(e, *ce[k], frames[k], n);
}

void channelEffectsProcessMany(EngineState& e, ChannelEffects* const* ce, float* const* frames, int count, int n) {
  const float r = e.rate.dcCoefficient;
  constexpr int kMany = 16;
  for (; count > kMany; count -= kMany, ce += kMany, frames += kMany)
    channelEffectsProcessMany(e, ce, frames, kMany, n);
  // The compressors' detection scratch is the caller's own: chains may run on several threads.
  float detection[kMaxBlock];
  // Each channel's stages run in their usual order; the channels are independent, so the
  // recursive DC blockers of all of them run side by side.
  DcBlocker* dc[kMany] = {};
  for (int k = 0; k < count; ++k) dc[k] = &ce[k]->inputDcBlocker;
  dcBlockStereoMany(dc, frames, count, n, r);
  BassShelf* shelf[kMany] = {};
  for (int k = 0; k < count; ++k) {
    compressorProcess(ce[k]->compressor, frames[k], n, detection);
    shelf[k] = &ce[k]->bassShelf;
  }
  bassShelfRenderMany(shelf, frames, count, n);
  for (int k = 0; k < count; ++k) {
    if (ce[k]->delayFirst != 0) modDelayProcessStereoInPlace(ce[k]->modDelay, frames[k], n);
    shaperRenderStereo(ce[k]->shaper, frames[k], n);
    dc[k] = &ce[k]->outputDcBlocker;
  }
  dcBlockStereoMany(dc, frames, count, n, r);
  for (int k = 0; k < count; ++k)
    if (ce[k]->delayFirst == 0) modDelayProcessStereoInPlace(ce[k]->modDelay, frames[k], n);
}
