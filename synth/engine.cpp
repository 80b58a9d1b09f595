// Engine core: initialisation, master settings, the block loop with its control step, and metering.
#include "synth/engine.h"

#include <emmintrin.h>

#include <cstring>

#include "synth/effects/master_stage.h"
#include "synth/fp_mode.h"
#include "synth/voice_alloc.h"

namespace {

// Rates the block buffers can hold: blockLength stays between 1 and 280.
constexpr int32_t kMinSampleRate = 1;
constexpr int32_t kMaxSampleRate = 96468;

// Voices rendered side by side at most (their mono buffers live on the stack).
constexpr int kGroupVoices = 32;

constexpr float kPeakDecay = 0.9998999834060669f;  // 0.9999 per frame

inline float magnitude(float x) { return x < 0.0f ? -x : x; }

// A channel that neither takes in nor sends out anything on the aux buses.
inline bool isolated(const ChannelEffects& ce) {
  return ce.aux1Return == 0.0f && ce.aux2Return == 0.0f && ce.aux1Send == 0.0f && ce.aux2Send == 0.0f;
}

// measureLevel of up to 2*V stereo buffers in SIMD lanes, a vector holding both sides of
// two of them; unused slots repeat the first buffer and their levels are dropped.
template <int V>
void measureLevelLanes(int meterMode, const float* const* frames, float* const* levels, int used, int n) {
  const float* buf[2 * V];
  __m128 level[V];
  for (int c = 0; c < 2 * V; ++c) buf[c] = frames[c < used ? c : 0];
  for (int j = 0; j < V; ++j) {
    const float* a = levels[2 * j < used ? 2 * j : 0];
    const float* b = levels[2 * j + 1 < used ? 2 * j + 1 : 0];
    level[j] = meterMode == 0 ? _mm_set_ps(b[1], b[0], a[1], a[0]) : _mm_setzero_ps();
  }
  const __m128 decay = _mm_set1_ps(kPeakDecay);
  const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  auto peak = [&](int j, __m128 x) {
    const __m128 m = _mm_and_ps(x, magnitudeMask);
    const __m128 above = _mm_cmpgt_ps(m, level[j]);
    level[j] = _mm_mul_ps(_mm_or_ps(_mm_and_ps(above, m), _mm_andnot_ps(above, level[j])), decay);
  };
  auto square = [&](int j, __m128 x) { level[j] = _mm_add_ps(level[j], _mm_mul_ps(x, x)); };
  auto run = [&](auto step) {
    int i = 0;
    for (; i + 2 <= n; i += 2) {
      for (int j = 0; j < V; ++j) {
        const __m128 a = _mm_loadu_ps(buf[2 * j] + 2 * i);
        const __m128 b = _mm_loadu_ps(buf[2 * j + 1] + 2 * i);
        step(j, _mm_movelh_ps(a, b));
        step(j, _mm_movehl_ps(b, a));
      }
    }
    for (; i < n; ++i) {
      for (int j = 0; j < V; ++j) {
        const float* a = buf[2 * j] + 2 * i;
        const float* b = buf[2 * j + 1] + 2 * i;
        step(j, _mm_set_ps(b[1], b[0], a[1], a[0]));
      }
    }
  };
  if (meterMode == 0) {
    run(peak);
  } else {
    run(square);
    const __m128 count = _mm_set1_ps(static_cast<float>(n));
    for (int j = 0; j < V; ++j) level[j] = _mm_div_ps(level[j], count);
  }
  for (int j = 0; j < V; ++j) {
    alignas(16) float t[4];
    _mm_store_ps(t, level[j]);
    for (int l = 0; l < 2 && 2 * j + l < used; ++l) {
      levels[2 * j + l][0] = t[2 * l];
      levels[2 * j + l][1] = t[2 * l + 1];
    }
  }
}

// measureLevel of several buffers, buffer k into levels[k].
void measureLevels(EngineState& state, const float* const* frames, float* const* levels, int count, int n) {
  for (int first = 0; first < count; first += 8) {
    const int used = count - first < 8 ? count - first : 8;
    if (used > 4) {
      measureLevelLanes<4>(state.meterMode, frames + first, levels + first, used, n);
    } else if (used > 2) {
      measureLevelLanes<2>(state.meterMode, frames + first, levels + first, used, n);
    } else {
      measureLevelLanes<1>(state.meterMode, frames + first, levels + first, used, n);
    }
  }
}

}  // namespace

uint32_t engineDrawSeed(const EngineState& state) {
  return state.fixedSeed >= 0 ? static_cast<uint32_t>(state.fixedSeed) : timeStampCounter();
}

void engineInit(EngineState& state, const uint8_t* patchBank, int32_t sampleRate, int64_t fixedSeed) {
  FpModeGuard mode;
  std::memset(static_cast<void*>(&state), 0, sizeof(EngineState));
  if (sampleRate < kMinSampleRate) sampleRate = kMinSampleRate;
  if (sampleRate > kMaxSampleRate) sampleRate = kMaxSampleRate;
  state.sampleRate = sampleRate;
  state.fixedSeed = fixedSeed;
  rateConstantsCompute(state.rate, sampleRate);
  speechRateSetup(state.speech, sampleRate);
  state.patchBank = patchBank;
  for (int v = 0; v < kVoices; ++v) {
    state.voiceChannel[v] = -1;
    const uint32_t seed0 = engineDrawSeed(state);
    const uint32_t seed1 = engineDrawSeed(state);
    voiceReset(state.voices[v], seed0, seed1);
  }
  for (int ch = 0; ch < kChannels; ++ch) {
    state.channelControls[ch][7] = 127;
    ModDelay& d = state.channels[ch].modDelay;
    d.bufferLeft = state.channelDelayLines[ch][0];
    d.bufferRight = state.channelDelayLines[ch][1];
    d.mask = kChannelDelayLength - 1;
    channelEffectsInit(state.channels[ch]);
  }
  masterReverbClear(state.masterReverb);
  state.masterDelay.bufferLeft = state.masterDelayLines[0];
  state.masterDelay.bufferRight = state.masterDelayLines[1];
  state.masterDelay.mask = kMasterDelayLength - 1;
  modDelayReset(state.masterDelay);
  speechInit(state.speech);
  compressorInit(state.masterCompressor);
  dcBlockerClear(state.masterDcBlocker);
}

void engineLoadSettings(EngineState& state, const uint8_t* settings) {
  FpModeGuard mode;
  for (int i = 0; i < kMasterSettings; ++i) state.masterSettings[i] = static_cast<float>(settings[i]);
  masterReverbSetParameters(state.masterReverb, state.masterSettings + 0, state.rate);
  modDelaySetParameters(state.masterDelay, state.masterSettings + 4, state.rate);
  compressorSetParameters(state.masterCompressor, state.masterSettings + 13);
  toneFilterSetup(state.toneFilter, state.masterSettings[11], state.masterSettings[12]);
}

void engineRender(EngineState& state, float* out, int32_t frameCount, float* outRight, int32_t add) {
  FpModeGuard mode;
  while (frameCount > 0) {
    if (state.blockFramesLeft <= 0) controlStep(state);
    int n = frameCount < state.blockFramesLeft ? frameCount : state.blockFramesLeft;
    const float* src = state.masterBus + 2 * (state.rate.blockLength - state.blockFramesLeft);
    if (outRight == nullptr) {
      if (add) {
        for (int i = 0; i < 2 * n; ++i) out[i] = out[i] + src[i];
      } else {
        for (int i = 0; i < 2 * n; ++i) out[i] = src[i];
      }
      out += 2 * n;
    } else {
      if (add) {
        for (int i = 0; i < n; ++i) {
          out[i] = out[i] + src[2 * i];
          outRight[i] = outRight[i] + src[2 * i + 1];
        }
      } else {
        for (int i = 0; i < n; ++i) {
          out[i] = src[2 * i];
          outRight[i] = src[2 * i + 1];
        }
      }
      out += n;
      outRight += n;
    }
    state.blockFramesLeft -= n;
    frameCount -= n;
  }
}

void controlStep(EngineState& state) {
  for (int v = 0; v < kVoices; ++v) {
    if (state.voiceChannel[v] < 0) continue;
    voiceEvaluateChanged(state, v);
    voiceControlUpdate(state.voices[v], state.rate);
    if (state.voices[v].envelopes[0].stage == Idle) state.voiceChannel[v] = -1;
  }
  for (int ch = 0; ch < kChannels; ++ch) channelEffectsEvaluate(state, ch);
  speechStep(state.speech);
  state.blockFramesLeft = state.rate.blockLength;
  renderBlock(state, state.rate.blockLength);
}

void renderBlock(EngineState& state, int count) {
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
      measureLevels(state, frames, levels, r, count);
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
    measureLevel(state, state.channelBuffer, count, state.channelLevels[ch]);
  }
  masterStageRender(state, count);
  measureLevel(state, state.masterBus, count, state.masterLevel);
}

void measureLevel(EngineState& state, const float* frames, int count, float* level) {
  if (state.meterMode == 0) {
    // Peak with decay: the pair is the meter's memory from block to block.
    float left = level[0], right = level[1];
    for (int i = 0; i < count; ++i) {
      float l = magnitude(frames[2 * i]);
      float r = magnitude(frames[2 * i + 1]);
      if (l > left) left = l;
      if (r > right) right = r;
      left = left * kPeakDecay;
      right = right * kPeakDecay;
    }
    level[0] = left;
    level[1] = right;
  } else {
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < count; ++i) {
      left = left + frames[2 * i] * frames[2 * i];
      right = right + frames[2 * i + 1] * frames[2 * i + 1];
    }
    float n = static_cast<float>(count);
    level[0] = left / n;
    level[1] = right / n;
  }
}
