// Channel effect chain render at a lane width: the units in their order, then the router.
#pragma once
#include "synth/effects/bass_shelf_render.h"
#include "synth/effects/channel_effects.h"
#include "synth/effects/mod_delay_render.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/voice/dc_blocker_render.h"
#include "synth/voice/shaper_render.h"

namespace BW_LANES_ISA {

// bus[i] += x[0][i] * gain[0] + ... channel by channel, over samples i up to n (N at a time
// while N are left).
template <int N>
BW_INLINE void addScaledLanes(float* bus, const float* const* x, const float* gain, int count, int& i, int n) {
  if (count == 1) {
    const float* a = x[0];
    const float g = gain[0];
    for (; i + N <= n; i += N) (F32<N>::load(bus + i) + F32<N>::load(a + i) * g).store(bus + i);
    return;
  }
  for (; i + N <= n; i += N) {
    F32<N> b = F32<N>::load(bus + i);
    for (int k = 0; k < count; ++k) b = b + F32<N>::load(x[k] + i) * gain[k];
    b.store(bus + i);
  }
}

// Mono bus[i] += (L + R) * gain, channel by channel, over frames i up to n.
template <int N>
BW_INLINE void addSideSumLanes(float* bus, const float* const* x, const float* gain, int count, int& i, int n) {
  if (count == 1) {
    const float* a = x[0];
    const float g = gain[0];
    for (; i + N <= n; i += N) {
      F32<N> l, r;
      loadPairs<N>(a + 2 * i, l, r);
      (F32<N>::load(bus + i) + (l + r) * g).store(bus + i);
    }
    return;
  }
  for (; i + N <= n; i += N) {
    F32<N> b = F32<N>::load(bus + i);
    for (int k = 0; k < count; ++k) {
      F32<N> l, r;
      loadPairs<N>(x[k] + 2 * i, l, r);
      b = b + (l + r) * gain[k];
    }
    b.store(bus + i);
  }
}

// Samples go 16 at a time at widths 4 and 8, then W, then one by one; at one lane the channels
// go one after the other over the whole bus (every sample still takes them in order).
template <int W>
void addScaledMany(float* bus, const float* const* x, const float* gain, int count, int n) {
  if constexpr (W == 1) {
    for (int k = 0; k < count; ++k) {
      int i = 0;
      addScaledLanes<1>(bus, x + k, gain + k, 1, i, n);
    }
  } else {
    int i = 0;
    addScaledLanes<16>(bus, x, gain, count, i, n);
    addScaledLanes<W>(bus, x, gain, count, i, n);
    addScaledLanes<1>(bus, x, gain, count, i, n);
  }
}

template <int W>
void addSideSumMany(float* bus, const float* const* x, const float* gain, int count, int n) {
  if constexpr (W == 1) {
    for (int k = 0; k < count; ++k) {
      int i = 0;
      addSideSumLanes<1>(bus, x + k, gain + k, 1, i, n);
    }
  } else {
    int i = 0;
    addSideSumLanes<16>(bus, x, gain, count, i, n);
    addSideSumLanes<W>(bus, x, gain, count, i, n);
    addSideSumLanes<1>(bus, x, gain, count, i, n);
  }
}

// The outputs of count channels, channel k on frames[k], into the mono sends, the aux buses and
// the master bus: every sample of a bus takes the channels in the order given, as routing them
// one after the other does. A send whose gain is zero is skipped.
template <int W>
void addToBuses(const EffectBuses& b, const ChannelEffects* const* ce, const float* const* frames, int count, int n) {
  constexpr int kMany = 16;
  for (; count > kMany; count -= kMany, ce += kMany, frames += kMany) addToBuses<W>(b, ce, frames, kMany, n);
  const float* x[kMany];
  float gain[kMany];
  auto send = [&](float ChannelEffects::*level, bool always) {
    int m = 0;
    for (int k = 0; k < count; ++k) {
      if (!always && ce[k]->*level == 0.0f) continue;
      x[m] = frames[k];
      gain[m++] = ce[k]->*level;
    }
    return m;
  };
  int m = send(&ChannelEffects::reverbLevel, false);
  if (m > 0) addSideSumMany<W>(b.reverb, x, gain, m, n);
  m = send(&ChannelEffects::delayLevel, false);
  if (m > 0) addSideSumMany<W>(b.delay, x, gain, m, n);
  // The aux sends are pre-fader.
  m = send(&ChannelEffects::aux1Send, false);
  if (m > 0) addScaledMany<W>(b.aux1, x, gain, m, 2 * n);
  m = send(&ChannelEffects::aux2Send, false);
  if (m > 0) addScaledMany<W>(b.aux2, x, gain, m, 2 * n);
  m = send(&ChannelEffects::outputGain, true);
  addScaledMany<W>(b.master, x, gain, m, 2 * n);
}

// Processes a channel's frames x in place and adds them into the buses.
template <int W>
void channelEffectsRender(const EffectBuses& b, ChannelEffects& ce, float* x, int n) {
  const float r = b.dcCoefficient;
  const int samples = 2 * n;

  // Returns hold only what lower-numbered channels sent in this block.
  if (ce.aux1Return != 0.0f) {
    const float* bus = b.aux1;
    addScaledMany<W>(x, &bus, &ce.aux1Return, 1, samples);
  }
  if (ce.aux2Return != 0.0f) {
    const float* bus = b.aux2;
    addScaledMany<W>(x, &bus, &ce.aux2Return, 1, samples);
  }

  dcBlockStereo<W>(ce.inputDcBlocker, x, n, r);
  ::compressorProcess(ce.compressor, x, n);
  BassShelf* shelf = &ce.bassShelf;
  bassShelfRenderMany<W>(&shelf, &x, 1, n);
  if (ce.delayFirst == 0) {
    shaperRenderStereo<W>(ce.shaper, x, n);
    dcBlockStereo<W>(ce.outputDcBlocker, x, n, r);
    modDelayProcessStereoInPlace<W>(ce.modDelay, x, n);
  } else {
    modDelayProcessStereoInPlace<W>(ce.modDelay, x, n);
    shaperRenderStereo<W>(ce.shaper, x, n);
    dcBlockStereo<W>(ce.outputDcBlocker, x, n, r);
  }

  const ChannelEffects* one[1] = {&ce};
  const float* f[1] = {x};
  addToBuses<W>(b, one, f, 1, n);
}

// The output of one channel (its processed frames) into the buses.
template <int W>
void channelEffectsAddToBuses(const EffectBuses& b, const ChannelEffects& ce, const float* frames, int n) {
  const ChannelEffects* one[1] = {&ce};
  addToBuses<W>(b, one, &frames, 1, n);
}

// The chains of count channels in place, channel k on its own buffer frames[k]: they touch
// nothing but their own records and buffers, so several calls may run at once on other
// channels. None of the channels may return from the aux buses.
template <int W>
void channelEffectsProcessMany(float r, ChannelEffects* const* ce, float* const* frames, int count, int n) {
  constexpr int kMany = 16;
  for (; count > kMany; count -= kMany, ce += kMany, frames += kMany)
    channelEffectsProcessMany<W>(r, ce, frames, kMany, n);
  // Each channel's stages run in their usual order; the channels are independent, so the
  // recursive filters of all of them run side by side.
  DcBlocker* dc[kMany] = {};
  for (int k = 0; k < count; ++k) dc[k] = &ce[k]->inputDcBlocker;
  dcBlockStereoMany<W>(dc, frames, count, n, r);
  BassShelf* shelf[kMany] = {};
  for (int k = 0; k < count; ++k) {
    ::compressorProcess(ce[k]->compressor, frames[k], n);
    shelf[k] = &ce[k]->bassShelf;
  }
  bassShelfRenderMany<W>(shelf, frames, count, n);
  for (int k = 0; k < count; ++k) {
    if (ce[k]->delayFirst != 0) modDelayProcessStereoInPlace<W>(ce[k]->modDelay, frames[k], n);
    shaperRenderStereo<W>(ce[k]->shaper, frames[k], n);
    dc[k] = &ce[k]->outputDcBlocker;
  }
  dcBlockStereoMany<W>(dc, frames, count, n, r);
  for (int k = 0; k < count; ++k)
    if (ce[k]->delayFirst == 0) modDelayProcessStereoInPlace<W>(ce[k]->modDelay, frames[k], n);
}

// Renders count channels side by side, channel k on its own buffer frames[k], and adds them
// into the buses in the order given: the same as channelEffectsRender on each in turn. None of
// the channels may return from or send to the aux buses.
template <int W>
void channelEffectsRenderMany(const EffectBuses& b, ChannelEffects* const* ce, float* const* frames, int count,
                              int n) {
  channelEffectsProcessMany<W>(b.dcCoefficient, ce, frames, count, n);
  addToBuses<W>(b, ce, frames, count, n);
}

}  // namespace BW_LANES_ISA
