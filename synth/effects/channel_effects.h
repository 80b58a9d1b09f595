// Channel effect chain: DC blocker, compressor, bass shelf, shaper, modulated delay, router.
#pragma once
#include <cstdint>
#include "synth/effects/bass_shelf.h"
#include "synth/effects/compressor.h"
#include "synth/effects/effect_buses.h"
#include "synth/effects/mod_delay.h"
#include "synth/patch_layout.h"
#include "synth/voice/dc_blocker.h"
#include "synth/voice/shaper.h"

struct ChannelEffects {
  float outputGain;
  float reverbLevel;
  float delayLevel;
  float aux1Send;
  float aux2Send;
  float aux1Return;
  float aux2Return;
  int32_t delayFirst;
  DcBlocker inputDcBlocker;
  BassShelf bassShelf;
  Shaper shaper;
  DcBlocker outputDcBlocker;
  ModDelay modDelay;
  Compressor compressor;
};

void channelEffectsInit(ChannelEffects& ce);
void channelEffectsUpdate(ChannelEffects& ce, const float* params, const RateConstants& rate);
// The same as channelEffectsUpdate(ce, params) when previous holds the parameters of the
// chain's last update: only the units whose parameters changed are set up again.
void channelEffectsUpdateChanged(ChannelEffects& ce, const float* previous, const float* params,
                                 const RateConstants& rate);
// The same with the parameters whose bits changed given as a mask (bit i: params[i]).
void channelEffectsUpdateParams(ChannelEffects& ce, const float* params, uint64_t changed,
                                const RateConstants& rate);
// The render is written over lanes in channel_effects_render.h (channelEffectsRender<W> and
// its many-channel forms at a block render width).
