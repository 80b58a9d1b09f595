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
// Processes a channel's frames in place (taking the aux returns from the buses) and adds them
// into the buses.
void channelEffectsRender(const EffectBuses& buses, ChannelEffects& ce, float* frames, int frameCount);
// Renders count channels side by side, channel k on its own buffer frames[k], and adds them
// into the buses in the order given: the same as channelEffectsRender on each in turn. None of
// the channels may return from or send to the aux buses.
void channelEffectsRenderMany(const EffectBuses& buses, ChannelEffects* const* ce, float* const* frames, int count,
                              int frameCount);
// The two halves of channelEffectsRenderMany: the chains of count channels in place, which
// touch nothing but their own records and buffers (so several calls may run at once on other
// channels), and then, channel by channel in order, the output of one into the buses.
void channelEffectsProcessMany(float dcCoefficient, ChannelEffects* const* ce, float* const* frames, int count,
                               int frameCount);
void channelEffectsAddToBuses(const EffectBuses& buses, const ChannelEffects& ce, const float* frames,
                              int frameCount);
