// The block render at one lane width: voices, channel chains, meters and the master stage.
#pragma once
#include <cstring>

#include "synth/effects/channel_effects_render.h"
#include "synth/effects/master_stage_render.h"
#include "synth/engine.h"
#include "synth/control_step.h"
#include "synth/engine_state.h"
#include "synth/fp_mode.h"
#include "synth/lane_loops.h"
#include "synth/lanes.h"
#include "synth/speech/speech_voice.h"
#include "synth/voice/voice_render.h"

namespace BW_LANES_ISA {

// A channel that neither takes in nor sends out anything on the aux buses.
inline bool isolated(const ChannelEffects& ce) {
  return ce.aux1Return == 0.0f && ce.aux2Return == 0.0f && ce.aux1Send == 0.0f && ce.aux2Send == 0.0f;
}

// measureLevel of up to N / 2 stereo buffers, lanes 2c and 2c + 1 the two sides of buffer c;
// unused lanes repeat the first buffer and their levels are dropped.
template <int N>
void measureLevelLanes(int meterMode, const float* const* frames, float* const* levels, int used, int n) {
  const float* buf[N / 2];
  float* level[N / 2];  // the meters' pairs of the buffers
  fillLaneSlots(N / 2, used, levels, frames, nullptr, level, buf, nullptr, nullptr);
  if (meterMode == 0) {
    // Peak with decay: the pair is the meter's memory from block to block.
    F32<N> peak = gatherLanes<N>([&](int l) { return level[l / 2][l & 1]; });
    const F32<N> decay(kMeterPeakDecay);
    scanStereoLanes<N>(buf, n, [&](F32<N> x) {
      const F32<N> m = abs(x);
      peak = select(m > peak, m, peak) * decay;
    });
    scatterLanes<N>(peak, 2 * used, [&](int l, float v) { levels[l / 2][l & 1] = v; });
  } else {
    F32<N> power(0.0f);
    scanStereoLanes<N>(buf, n, [&](F32<N> x) { power = power + x * x; });
    power = power / F32<N>(static_cast<float>(n));
    scatterLanes<N>(power, 2 * used, [&](int l, float v) { levels[l / 2][l & 1] = v; });
  }
}

// measureLevel of several buffers, buffer k into levels[k]: both sides of one buffer at one
// lane, else of up to eight.
template <int W>
void measureLevels(EngineState& state, const float* const* frames, float* const* levels, int count, int n) {
  if (state.meterMode == kMeterNone) return;
  forLaneGroups<W, W == 1 ? 2 : 16, 2>(count, [&](auto lanes, int first, int used) {
    measureLevelLanes<decltype(lanes)::value>(state.meterMode, frames + first, levels + first, used, n);
  });
}

// A rough cost of rendering a voice's block, for sharing voices evenly among threads: its
// sounding oscillators, the filters its routing runs and its shaper.
inline int voiceCost(const Voice& v) {
  int cost = 2;
  for (const Oscillator& o : v.oscillators) cost += (o.waveform & 7) != kWaveOff ? 2 : 0;
  const int filters = v.route == kRouteSingle ? 1 : 2;
  for (int k = 0; k < filters; ++k) {
    const int type = v.filters[k].type & 7;
    cost += type == kFilterBypass ? 0 : (type < kFilterLowPass4 ? 2 : 4);
  }
  cost += (v.shaper.mode & 15) != kShaperOff ? 2 : 0;
  return cost;
}
inline constexpr int kChainCost = 12;  // a channel's effect chain, in the same units

// Each sounding channel's voices, in voice order, and the channels whose voices read the aux
// buses after the lower channels filled them.
struct BlockVoices {
  int voicesOf[kChannels];
  int voiceList[kChannels][kVoices];
  bool readsAux[kChannels];
};

inline void listBlockVoices(const EngineState& state, BlockVoices& b) {
  for (int ch = 0; ch < kChannels; ++ch) {
    b.voicesOf[ch] = 0;
    b.readsAux[ch] = false;
  }
  for (int v = 0; v < kVoices; ++v) {
    const int ch = state.voiceChannel[v];
    if (ch < 0) continue;
    b.voiceList[ch][b.voicesOf[ch]++] = v;
    if (voiceReadsAux(state.voices[v])) b.readsAux[ch] = true;
  }
  // Up to and including the first sounding channel that sends to an aux bus, the buses are
  // silent whenever a voice reads them, so those voices need not wait for their turn.
  for (int ch = 0; ch < kChannels; ++ch) {
    if (b.voicesOf[ch] == 0) continue;
    b.readsAux[ch] = false;
    const ChannelEffects& ce = state.channels[ch];
    if (ce.aux1Send != 0.0f || ce.aux2Send != 0.0f) break;
  }
}

// The voices of count channels, in channel order, into list and buffers; returns how many.
inline int gatherVoices(EngineState& state, const BlockVoices& b, const int* channels, int count, Voice** list,
                        float** buffers) {
  int listed = 0;
  for (int k = 0; k < count; ++k) {
    const int ch = channels[k];
    for (int j = 0; j < b.voicesOf[ch]; ++j) {
      const int v = b.voiceList[ch][j];
      list[listed] = &state.voices[v];
      buffers[listed++] = state.voiceOut[v];
    }
  }
  return listed;
}

// The numbers of the voices of count channels, in channel order; returns how many.
inline int gatherVoiceNumbers(const BlockVoices& b, const int* channels, int count, int* numbers) {
  int listed = 0;
  for (int k = 0; k < count; ++k)
    for (int j = 0; j < b.voicesOf[channels[k]]; ++j) numbers[listed++] = b.voiceList[channels[k]][j];
  return listed;
}

// What runs ahead of the channels' turns, and how it is shared among the threads.
//
// A voice that reads no aux bus depends on nothing another channel does in this block, and a
// channel of such voices with nothing on the aux buses depends on no other channel either:
// those voices (of the early channels), and those channels' chains (of the channels ahead),
// run ahead, each on buffers of their own; their outputs are mixed in, and reach the buses, at
// their channel's turn, in order. A channel whose voices read the aux buses renders them at its
// turn, after the lower channels filled the buses.
struct BlockPlan {
  int early[kChannels];
  int earlyCount;
  bool isAhead[kChannels];
  // Consecutive early channels in groups of about equal cost, one job each: group g takes
  // early[groupEnd[g - 1]] to early[groupEnd[g] - 1]. One group runs on the calling thread.
  int groupEnd[kChannels];
  int groups;
  int cost;  // of all the work ahead
};

// Threads are used only when each gets at least minJobCost of the block's work: waking a
// thread and handing a block over costs more than a few voices take to render.
inline void planBlock(const EngineState& state, const BlockVoices& b, BlockPlan& p) {
  p.earlyCount = 0;
  int cost = 0;
  int channelCost[kChannels] = {};
  for (int ch = 0; ch < kChannels; ++ch) {
    p.isAhead[ch] = false;
    if (b.voicesOf[ch] == 0 || b.readsAux[ch]) continue;
    p.early[p.earlyCount++] = ch;
    for (int k = 0; k < b.voicesOf[ch]; ++k) channelCost[ch] += voiceCost(state.voices[b.voiceList[ch][k]]);
    if (isolated(state.channels[ch])) {
      p.isAhead[ch] = true;
      channelCost[ch] += kChainCost;
    }
    cost += channelCost[ch];
  }
  const EngineWorkers* workers = state.workers;
  int groups = workers != nullptr ? workers->threads : 1;
  if (groups > p.earlyCount) groups = p.earlyCount;
  if (workers != nullptr && workers->minJobCost > 0 && groups > cost / workers->minJobCost)
    groups = cost / workers->minJobCost;
  if (groups < 1) groups = 1;
  int g = 0, sum = 0;
  for (int k = 0; k < p.earlyCount; ++k) {
    sum += channelCost[p.early[k]];
    const bool left = p.earlyCount - (k + 1) >= groups - (g + 1);  // channels left for the others
    if (g < groups - 1 && left && sum * groups >= cost * (g + 1)) p.groupEnd[g++] = k + 1;
  }
  p.groupEnd[g++] = p.earlyCount;
  p.groups = g;
  p.cost = cost;
}

// The channel's voices, mixed in voice order into its n frames.
template <int W>
void mixChannelVoices(EngineState& state, const BlockVoices& b, int ch, float* frames, int n) {
  if constexpr (W == 1) {
    // The size build keeps the one mixing loop it has.
    std::memset(frames, 0, sizeof(float) * 2 * n);
    for (int k = 0; k < b.voicesOf[ch]; ++k) {
      const int v = b.voiceList[ch][k];
      voiceMixOut<W>(state.voices[v], state.voiceOut[v], frames, n);
    }
  } else {
    Voice* voices[kVoices];
    const float* work[kVoices];
    for (int k = 0; k < b.voicesOf[ch]; ++k) {
      const int v = b.voiceList[ch][k];
      voices[k] = &state.voices[v];
      work[k] = state.voiceOut[v];
    }
    voiceMixMany<W>(voices, work, b.voicesOf[ch], frames, n);
  }
}

// Mixes, processes and meters channels that run ahead, each into its own frames.
template <int W>
void renderAheadChains(EngineState& state, const BlockVoices& b, const int* channels, int count,
                       float (*channelFrames)[2 * kMaxBlock], int n) {
  ChannelEffects* chains[kChannels] = {};
  float* frames[kChannels] = {};
  float* levels[kChannels] = {};
  for (int k = 0; k < count; ++k) {
    const int c = channels[k];
    float* f = channelFrames[c];
    mixChannelVoices<W>(state, b, c, f, n);
    if (c == kChannels - 1) speechRender(state.speech, f, n);
    chains[k] = &state.channels[c];
    frames[k] = f;
    levels[k] = state.channelLevels[c];
  }
  channelEffectsProcessMany<W>(state.rate.dcCoefficient, chains, frames, count, n);
  measureLevels<W>(state, frames, levels, count, n);
}

// The buses of a held block (see EngineState::heldBuses), as the master stage takes them.
inline EffectBuses heldBuses(EngineState& state, int set) {
  float* b = state.heldBuses[set];
  return {b, b + kMaxBlock, nullptr, nullptr, b + 2 * kMaxBlock, state.rate.dcCoefficient};
}

// The master stage and its meters over a block's buses.
template <int W>
void renderMaster(EngineState& state, const EffectBuses& buses, int count) {
  masterStageRender<W>(state.master, buses, count);
  const float* master[1] = {buses.master};
  float* masterLevel[1] = {state.masterLevel};
  measureLevels<W>(state, master, masterLevel, 1, count);
}

// The work ahead of the channels' turns for one group of the plan: its voices side by side in
// one call, then the chains of its channels that run ahead. One more job, when a block's
// master stage waits, runs it.
struct AheadJobs {
  EngineState* state;
  const BlockVoices* voices;
  const BlockPlan* plan;
  float (*frames)[2 * kMaxBlock];  // by channel
  int framesPerBlock;
  // The next block follows in this call: the voices of the channels ahead, mixed now, take
  // their next control step here, on the thread that holds their state.
  bool stepAhead;
};

template <int W>
void renderAheadGroup(const AheadJobs& jobs, int index) {
  EngineState& state = *jobs.state;
  const BlockPlan& p = *jobs.plan;
  if constexpr (W > 1) {
    if (index == p.groups) {
      renderMaster<W>(state, heldBuses(state, state.heldMaster - 1), jobs.framesPerBlock);
      return;
    }
  }
  const int first = index == 0 ? 0 : p.groupEnd[index - 1];
  const int last = p.groupEnd[index];
  Voice* list[kVoices];
  float* buffers[kVoices];
  const int listed = gatherVoices(state, *jobs.voices, p.early + first, last - first, list, buffers);
  int ahead[kChannels];
  int aheadCount = 0;
  for (int k = first; k < last; ++k)
    if (p.isAhead[p.early[k]]) ahead[aheadCount++] = p.early[k];
  const float* const aux[2] = {state.auxBus1, state.auxBus2};
  if (listed > 0) voiceRenderMany<W>(list, buffers, listed, jobs.framesPerBlock, state.rate, aux);
  if (aheadCount > 0) renderAheadChains<W>(state, *jobs.voices, ahead, aheadCount, jobs.frames, jobs.framesPerBlock);
  if constexpr (W > 1) {
    if (jobs.stepAhead && aheadCount > 0) {
      int stepped[kVoices];
      const int n = gatherVoiceNumbers(*jobs.voices, ahead, aheadCount, stepped);
      controlVoiceList<W>(state, stepped, n);
    }
  }
}

template <int W>
void renderAheadJob(void* context, int index) {
  // A worker thread runs in the engine's floating-point mode like the calling thread.
  FpModeGuard mode;
  renderAheadGroup<W>(*static_cast<const AheadJobs*>(context), index);
}

// Every channel in order: those run ahead add their output into the buses, the others render
// their voices if they read the aux buses, take the lower channels' aux sends and go through
// their chains now. The channel buffer ends holding the last sounding channel's block.
template <int W>
void mixChannels(EngineState& state, const BlockVoices& b, const BlockPlan& p, float (*channelFrames)[2 * kMaxBlock],
                 int count) {
  const float* lastAhead = nullptr;
  for (int ch = 0; ch < kChannels; ++ch) {
    if (b.voicesOf[ch] == 0) {
      // A silent channel costs nothing: no effect chain, no bus traffic.
      state.channelLevels[ch][0] = 0.0f;
      state.channelLevels[ch][1] = 0.0f;
      continue;
    }
    if (p.isAhead[ch]) {
      channelEffectsAddToBuses<W>(engineBuses(state), state.channels[ch], channelFrames[ch], count);
      lastAhead = channelFrames[ch];
      continue;
    }
    lastAhead = nullptr;
    if (b.readsAux[ch]) {
      Voice* list[kVoices];
      float* buffers[kVoices];
      const int listed = gatherVoices(state, b, &ch, 1, list, buffers);
      const float* const aux[2] = {state.auxBus1, state.auxBus2};
      voiceRenderMany<W>(list, buffers, listed, count, state.rate, aux);
    }
    mixChannelVoices<W>(state, b, ch, state.channelBuffer, count);
    if (ch == kChannels - 1) speechRender(state.speech, state.channelBuffer, count);
    channelEffectsRender<W>(engineBuses(state), state.channels[ch], state.channelBuffer, count);
    const float* one[1] = {state.channelBuffer};
    float* oneLevel[1] = {state.channelLevels[ch]};
    measureLevels<W>(state, one, oneLevel, 1, count);
  }
  if (lastAhead != nullptr) std::memcpy(state.channelBuffer, lastAhead, sizeof(float) * 2 * count);
}

// The master stage's cost in the block render's units, when it runs beside the voices.
inline constexpr int kMasterCost = 40;

// A block: the voice lists, the plan of what runs ahead and where, the work ahead (shared among
// the threads), then the channels in order into the buses, and the master stage. A master stage
// left waiting by the block before runs beside the work ahead, when threads share it, else
// first; this block's waits in turn when holdMaster asks (above one lane: the size build has
// no threads and keeps its bytes).
template <int W>
void renderBlockAt(EngineState& state, int count) {
  const int held = W > 1 ? state.heldMaster : 0;
  const bool beside = held != 0 && state.workers != nullptr && state.workers->threads > 1;
  if (held != 0 && !beside) renderMaster<W>(state, heldBuses(state, held - 1), count);

  std::memset(state.masterBus, 0, sizeof(float) * 2 * count);
  std::memset(state.reverbBus, 0, sizeof(float) * count);
  std::memset(state.delayBus, 0, sizeof(float) * count);
  std::memset(state.auxBus1, 0, sizeof(float) * 2 * count);
  std::memset(state.auxBus2, 0, sizeof(float) * 2 * count);

  BlockVoices voices;
  listBlockVoices(state, voices);
  BlockPlan plan;
  planBlock(state, voices, plan);
  float channelFrames[kChannels][2 * kMaxBlock];
  const bool stepAhead = W > 1 && state.holdMaster != 0;
  AheadJobs jobs{&state, &voices, &plan, channelFrames, count, stepAhead};
  if (state.workers != nullptr && (plan.earlyCount > 0 || beside)) {
    // Even one group goes through the workers, which time every block's work.
    const int groups = plan.earlyCount > 0 ? plan.groups : 0;
    const int cost = (plan.earlyCount > 0 ? plan.cost : 0) + (beside ? kMasterCost : 0);
    plan.groups = groups;
    state.workers->run(state.workers->pool, groups + (beside ? 1 : 0), cost, &renderAheadJob<W>, &jobs);
  } else if (plan.earlyCount > 0) {
    renderAheadGroup<W>(jobs, 0);
  }
  if (held != 0) state.heldOutput = state.heldBuses[held - 1] + 2 * kMaxBlock;
  if (stepAhead) {
    // The next control step passes over the voices stepped in the jobs.
    state.voicesStepped = 1;
    for (int k = 0; k < plan.earlyCount; ++k) {
      const int ch = plan.early[k];
      if (!plan.isAhead[ch]) continue;
      for (int j = 0; j < voices.voicesOf[ch]; ++j) state.voiceStepped[voices.voiceList[ch][j]] = 1;
    }
  }
  mixChannels<W>(state, voices, plan, channelFrames, count);

  if (W > 1 && state.holdMaster) {
    const int set = held == 1 ? 1 : 0;
    float* b = state.heldBuses[set];
    std::memcpy(b, state.reverbBus, sizeof(float) * count);
    std::memcpy(b + kMaxBlock, state.delayBus, sizeof(float) * count);
    std::memcpy(b + 2 * kMaxBlock, state.masterBus, sizeof(float) * 2 * count);
    state.heldMaster = set + 1;
    return;
  }
  state.heldMaster = 0;
  renderMaster<W>(state, engineBuses(state), count);
}

}  // namespace BW_LANES_ISA
