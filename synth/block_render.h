// The block render at one lane width: voices, channel chains, meters and the master stage.
#pragma once
#include <cstring>

#include "synth/effects/channel_effects.h"
#include "synth/effects/master_stage.h"
#include "synth/engine.h"
#include "synth/engine_state.h"
#include "synth/lanes.h"
#include "synth/speech/speech_voice.h"
#include "synth/voice/voice.h"

namespace BW_LANES_ISA {

// Voices rendered side by side at most (their mono buffers live on the stack).
inline constexpr int kGroupVoices = 32;

inline constexpr float kPeakDecay = 0.9998999834060669f;  // 0.9999 per frame

// A channel that neither takes in nor sends out anything on the aux buses.
inline bool isolated(const ChannelEffects& ce) {
  return ce.aux1Return == 0.0f && ce.aux2Return == 0.0f && ce.aux1Send == 0.0f && ce.aux2Send == 0.0f;
}

// measureLevel of up to N / 2 stereo buffers, lanes 2c and 2c + 1 the two sides of buffer c;
// unused lanes repeat the first buffer and their levels are dropped.
template <int N>
void measureLevelLanes(int meterMode, const float* const* frames, float* const* levels, int used, int n) {
  const float* buf[N / 2];
  for (int c = 0; c < N / 2; ++c) buf[c] = frames[c < used ? c : 0];
  if (meterMode == 0) {
    // Peak with decay: the pair is the meter's memory from block to block.
    F32<N> level = gatherLanes<N>([&](int l) { return levels[l / 2 < used ? l / 2 : 0][l & 1]; });
    const F32<N> decay(kPeakDecay);
    scanStereoLanes<N>(buf, n, [&](F32<N> x) {
      const F32<N> m = abs(x);
      level = select(m > level, m, level) * decay;
    });
    scatterLanes<N>(level, 2 * used, [&](int l, float v) { levels[l / 2][l & 1] = v; });
  } else {
    F32<N> level(0.0f);
    scanStereoLanes<N>(buf, n, [&](F32<N> x) { level = level + x * x; });
    level = level / F32<N>(static_cast<float>(n));
    scatterLanes<N>(level, 2 * used, [&](int l, float v) { levels[l / 2][l & 1] = v; });
  }
}

// measureLevel of several buffers, buffer k into levels[k].
template <int W>
void measureLevels(EngineState& state, const float* const* frames, float* const* levels, int count, int n) {
  constexpr int kMaxBuffers = W == 1 ? 1 : 8;
  for (int first = 0; first < count; first += kMaxBuffers) {
    const int used = count - first < kMaxBuffers ? count - first : kMaxBuffers;
    const float* const* f = frames + first;
    float* const* l = levels + first;
    if constexpr (W == 1) {
      measureLevelLanes<2>(state.meterMode, f, l, used, n);
    } else if constexpr (W == 4) {
      switch ((2 * used + 3) / 4) {
        case 1: measureLevelLanes<4>(state.meterMode, f, l, used, n); break;
        case 2: measureLevelLanes<8>(state.meterMode, f, l, used, n); break;
        case 3: measureLevelLanes<12>(state.meterMode, f, l, used, n); break;
        default: measureLevelLanes<16>(state.meterMode, f, l, used, n); break;
      }
    } else {
      if (used <= 4) {
        measureLevelLanes<8>(state.meterMode, f, l, used, n);
      } else {
        measureLevelLanes<16>(state.meterMode, f, l, used, n);
      }
    }
  }
}

template <int W>
void renderBlockAt(EngineState& state, int count) {
  std::memset(state.masterBus, 0, sizeof(float) * 2 * count);
  std::memset(state.reverbBus, 0, sizeof(float) * count);
  std::memset(state.delayBus, 0, sizeof(float) * count);
  std::memset(state.auxBus1, 0, sizeof(float) * 2 * count);
  std::memset(state.auxBus2, 0, sizeof(float) * 2 * count);

  // A voice that reads no aux bus depends on nothing another channel does in this block, so
  // the voices of a run of such channels are rendered ahead, side by side, and mixed in at
  // their channel's turn in voice order. A channel whose voices read the aux buses ends the
  // run and renders its voices when its turn comes, after the lower channels filled the buses.
  // Each channel's sounding voices, in voice order.
  int voicesOf[kChannels] = {};
  int voiceList[kChannels][kVoices];
  bool readsAux[kChannels] = {};
  for (int v = 0; v < kVoices; ++v) {
    const int ch = state.voiceChannel[v];
    if (ch < 0) continue;
    voiceList[ch][voicesOf[ch]++] = v;
    if (voiceReadsAux(state.voices[v])) readsAux[ch] = true;
  }
  // Up to and including the first sounding channel that sends to an aux bus, the buses are
  // silent whenever a voice reads them, so those voices need not wait for their turn.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (voicesOf[ch] == 0) continue;
    readsAux[ch] = false;
    const ChannelEffects& ce = state.channels[ch];
    if (ce.aux1Send != 0.0f || ce.aux2Send != 0.0f) break;
  }
  const float* const aux[2] = {state.auxBus1, state.auxBus2};
  float work[kGroupVoices][kMaxBlock];
  float* buffers[kGroupVoices];
  for (int k = 0; k < kGroupVoices; ++k) buffers[k] = work[k];
  Voice* group[kGroupVoices];
  int slot[kVoices];
  int aheadUntil = 0;  // the voices of the channels below this one are rendered
  float channelFrames[kChannels][2 * kMaxBlock];
  for (int ch = 0; ch < kChannels; ++ch) {
    if (voicesOf[ch] == 0) {
      // A silent channel costs nothing: no effect chain, no bus traffic.
      state.channelLevels[ch][0] = 0.0f;
      state.channelLevels[ch][1] = 0.0f;
      continue;
    }
    const bool atTurn = readsAux[ch] || voicesOf[ch] > kGroupVoices;
    if (!atTurn && ch >= aheadUntil) {
      int m = 0;
      int last = ch;
      for (; last < kChannels; ++last) {
        if (voicesOf[last] == 0) continue;
        if (readsAux[last] || m + voicesOf[last] > kGroupVoices) break;
        for (int k = 0; k < voicesOf[last]; ++k) {
          const int v = voiceList[last][k];
          slot[v] = m;
          group[m++] = &state.voices[v];
        }
      }
      aheadUntil = last;
      voiceRenderMany(group, buffers, m, count, state.rate, aux);
    }
    if (!atTurn && isolated(state.channels[ch])) {
      // A run of channels with nothing on the aux buses goes through the effect chains side
      // by side, each channel on a buffer of its own; the last one's block is left in the
      // channelBuffer, as rendering them one by one would leave it.
      ChannelEffects* run[kChannels];
      float* frames[kChannels];
      int runChannel[kChannels];
      int r = 0;
      int c = ch;
      for (; c < aheadUntil; ++c) {
        if (voicesOf[c] == 0) {
          state.channelLevels[c][0] = 0.0f;
          state.channelLevels[c][1] = 0.0f;
          continue;
        }
        if (!isolated(state.channels[c])) break;
        float* f = channelFrames[r];
        std::memset(f, 0, sizeof(float) * 2 * count);
        for (int k = 0; k < voicesOf[c]; ++k) {
          const int v = voiceList[c][k];
          voiceMixOut(state.voices[v], work[slot[v]], f, count);
        }
        if (c == kChannels - 1) speechRender(state.speech, f, count);
        run[r] = &state.channels[c];
        frames[r] = f;
        runChannel[r++] = c;
      }
      channelEffectsRenderMany(state, run, frames, r, count);
      float* levels[kChannels];
      for (int k = 0; k < r; ++k) levels[k] = state.channelLevels[runChannel[k]];
      measureLevels<W>(state, frames, levels, r, count);
      std::memcpy(state.channelBuffer, frames[r - 1], sizeof(float) * 2 * count);
      ch = c - 1;
      continue;
    }
    std::memset(state.channelBuffer, 0, sizeof(float) * 2 * count);
    if (atTurn) {
      // Groups of the channel's voices, each mixed in before the next is rendered.
      for (int first = 0; first < voicesOf[ch]; first += kGroupVoices) {
        const int m = voicesOf[ch] - first < kGroupVoices ? voicesOf[ch] - first : kGroupVoices;
        for (int k = 0; k < m; ++k) group[k] = &state.voices[voiceList[ch][first + k]];
        voiceRenderMany(group, buffers, m, count, state.rate, aux);
        for (int k = 0; k < m; ++k) voiceMixOut(*group[k], work[k], state.channelBuffer, count);
      }
      aheadUntil = ch + 1;
    } else {
      for (int k = 0; k < voicesOf[ch]; ++k) {
        const int v = voiceList[ch][k];
        voiceMixOut(state.voices[v], work[slot[v]], state.channelBuffer, count);
      }
    }
    if (ch == kChannels - 1) speechRender(state.speech, state.channelBuffer, count);
    channelEffectsRender(state, state.channels[ch], count);
    const float* one[1] = {state.channelBuffer};
    float* oneLevel[1] = {state.channelLevels[ch]};
    measureLevels<W>(state, one, oneLevel, 1, count);
  }
  masterStageRender(state, count);
  const float* master[1] = {state.masterBus};
  float* masterLevel[1] = {state.masterLevel};
  measureLevels<W>(state, master, masterLevel, 1, count);
}

}  // namespace BW_LANES_ISA
