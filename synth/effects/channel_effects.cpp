// Channel effect chain: DC blocker, compressor, bass shelf, shaper, modulated delay, router.
#include "synth/effects/channel_effects.h"

#include <cstring>

#include "synth/effects/channel_effects_render.h"
#include "synth/engine_state.h"
#include "synth/patch_bank.h"
#include "synth/voice/fast_math.h"

namespace {

constexpr int kFirstChannelParam = 59;  // patch byte of the first channel-effect parameter
constexpr float kSendScale = 0.6f;      // 0.6000000238418579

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
  BW_LANES_ISA::channelEffectsRender<BW_LANES_ISA::kNativeWidth>(e, ce, n);
}

void channelEffectsAddToBuses(EngineState& e, const ChannelEffects& ce, const float* frames, int n) {
  BW_LANES_ISA::channelEffectsAddToBuses<BW_LANES_ISA::kNativeWidth>(e, ce, frames, n);
}

void channelEffectsRenderMany(EngineState& e, ChannelEffects* const* ce, float* const* frames, int count, int n) {
  BW_LANES_ISA::channelEffectsRenderMany<BW_LANES_ISA::kNativeWidth>(e, ce, frames, count, n);
}

void channelEffectsProcessMany(EngineState& e, ChannelEffects* const* ce, float* const* frames, int count, int n) {
  BW_LANES_ISA::channelEffectsProcessMany<BW_LANES_ISA::kNativeWidth>(e, ce, frames, count, n);
}
