// Channel effect chain: DC blocker, compressor, bass shelf, shaper, modulated delay, router.
#include "synth/effects/channel_effects.h"

#include <cstring>

#include "synth/effects/channel_effects_render.h"
#include "synth/engine_state.h"
#include "synth/patch_bank.h"
#include "synth/voice/fast_math.h"

namespace {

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
  const ModulationPlan& plan = state.channelPlans[ch];
  const uint8_t* bytes = plan.patch + kVoiceParams;
  float* sources = state.channelSources[ch];
  float now[kModulationSources];
  modulationSourceValues(state, state.channelLastVoice[ch], ch, now);
  float* p = state.channelParams[ch];
  ChannelEffects& ce = state.channels[ch];
  // A compressor without a threshold (as engineInit leaves it) marks a chain never set up.
  const bool fresh = ce.compressor.invThreshold == 0.0f;
  if (fresh || state.channelParamsPatch[ch] != plan.patch) {
    // Every parameter from the patch; the units whose parameters changed are set up again.
    float previous[kChannelParams];
    std::memcpy(previous, p, sizeof previous);
    std::memcpy(sources, now, sizeof now);
    for (int i = 0; i < kChannelParams; ++i) p[i] = static_cast<float>(bytes[i]);
    modulationPlanApply(plan, kChannelSide, bytes, sources, kAllModulationSources, p);
    state.channelParamsPatch[ch] = plan.patch;
    if (fresh) {
      channelEffectsUpdate(ce, p, state.rate);
    } else {
      channelEffectsUpdateChanged(ce, previous, p, state.rate);
    }
    return;
  }
  // The same patch as at the last evaluation: only the parameters whose entries read a source
  // that moved since then can change.
  const uint32_t moved = modulationSourcesMoved(now, sources);
  if (moved == 0) return;
  std::memcpy(sources, now, sizeof now);
  const uint64_t changed = modulationPlanApply(plan, kChannelSide, bytes, sources, moved, p);
  if (changed != 0) channelEffectsUpdateParams(ce, p, changed, state.rate);
}

namespace {

// The chain's own levels and order.
void channelOwnUpdate(ChannelEffects& ce, const float* p) {
  ce.outputGain = p[kChannelLevel] / 128.0f * kSendScale;
  ce.aux1Return = p[kChannelAux1Return] / 128.0f;
  ce.aux2Return = p[kChannelAux2Return] / 128.0f;
  ce.aux1Send = p[kChannelAux1Send] / 128.0f * kSendScale;
  ce.aux2Send = p[kChannelAux2Send] / 128.0f * kSendScale;
  // The mono sends are post-fader.
  ce.reverbLevel = p[kChannelReverbSend] / 128.0f * kSendScale * ce.outputGain;
  ce.delayLevel = p[kChannelDelaySend] / 128.0f * kSendScale * ce.outputGain;
  ce.delayFirst = roundToInt(p[kChannelOrder]);
}

constexpr auto span = parameterSpan;

}  // namespace

void channelEffectsUpdate(ChannelEffects& ce, const float* p, const RateConstants& rate) {
  channelOwnUpdate(ce, p);
  shaperSetup(ce.shaper, p + kChannelShaper, rate);
  modDelaySetParameters(ce.modDelay, p + kChannelDelay, rate);
  compressorSetParameters(ce.compressor, p + kChannelCompressor);
  bassShelfSetup(ce.bassShelf, p[kChannelBassBoost], rate);
}

void channelEffectsUpdateChanged(ChannelEffects& ce, const float* previous, const float* p,
                                 const RateConstants& rate) {
  uint64_t changed = 0;
  for (int i = 0; i < kChannelParams; ++i)
    if (std::memcmp(previous + i, p + i, sizeof(float)) != 0) changed |= uint64_t{1} << i;
  channelEffectsUpdateParams(ce, p, changed, rate);
}

void channelEffectsUpdateParams(ChannelEffects& ce, const float* p, uint64_t changed, const RateConstants& rate) {
  // Each unit's set-up is a function of its own parameters (the compressor's resets come
  // only with a change of its mode), so a unit whose inputs kept their bits keeps its set-up.
  if (changed & span(kChannelLevel, kChannelOrder + 1)) channelOwnUpdate(ce, p);
  if (changed & span(kChannelShaper, kChannelShaperBytes)) shaperSetup(ce.shaper, p + kChannelShaper, rate);
  if (changed & span(kChannelDelay, kChannelDelayBytes)) modDelaySetParameters(ce.modDelay, p + kChannelDelay, rate);
  if (changed & span(kChannelCompressor, kChannelCompressorBytes))
    compressorSetParameters(ce.compressor, p + kChannelCompressor);
  if (changed & span(kChannelBassBoost, 1)) bassShelfSetup(ce.bassShelf, p[kChannelBassBoost], rate);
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
