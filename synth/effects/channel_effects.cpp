// Channel effect chain: DC blocker, compressor, bass shelf, shaper, modulated delay, router.
#include "synth/effects/channel_effects.h"

#include <cstring>

#include "synth/modulation_plan.h"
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
