// Engine core: initialisation, master settings, the block loop with its control step, and metering.
#include "synth/engine.h"

#include <cstring>

#include "synth/fp_mode.h"
#include "synth/patch_bank.h"
#include "synth/voice_alloc.h"

namespace {

// Rates the block buffers can hold: blockLength stays between 1 and 280.
constexpr int32_t kMinSampleRate = 1;
constexpr int32_t kMaxSampleRate = 96468;

inline float magnitude(float x) { return x < 0.0f ? -x : x; }

// Threads share blocks only above one lane: the size build, at one lane alone, keeps the plain
// block loop.
#if defined(BW_WIDTH_4) || defined(BW_WIDTH_8)
constexpr bool kThreaded = true;
#else
constexpr bool kThreaded = false;
#endif

}  // namespace

// A negative fixedSeed means a fresh counter reading on each call; otherwise each call returns the
// same low 32 bits of the fixed seed.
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
  state.laneWidth = bestLaneWidth();
  state.renderBlock = renderBlockAtWidth(state.laneWidth);
  state.controlVoices = controlVoicesAtWidth(state.laneWidth);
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
    channelPatchSelect(state, ch);
  }
  engineEffectsInit(state);
  speechInit(state.speech);
}

void engineEffectsInit(EngineState& state) {
  for (int ch = 0; ch < kChannels; ++ch) {
    ModDelay& d = state.channels[ch].modDelay;
    d.bufferLeft = state.channelDelayLines[ch][0];
    d.bufferRight = state.channelDelayLines[ch][1];
    d.mask = kChannelDelayLength - 1;
    channelEffectsInit(state.channels[ch]);
  }
  MasterStage& m = state.master;
  masterReverbClear(m.reverb);
  m.delay.bufferLeft = state.masterDelayLines[0];
  m.delay.bufferRight = state.masterDelayLines[1];
  m.delay.mask = kMasterDelayLength - 1;
  modDelayReset(m.delay);
  compressorInit(m.compressor);
  dcBlockerClear(m.dcBlocker);
}

void engineLoadSettings(EngineState& state, const uint8_t* settings) {
  FpModeGuard mode;
  for (int i = 0; i < kMasterSettings; ++i) state.masterSettings[i] = static_cast<float>(settings[i]);
  masterReverbSetParameters(state.master.reverb, state.masterSettings + kSettingReverb, state.rate);
  modDelaySetParameters(state.master.delay, state.masterSettings + kSettingDelay, state.rate);
  compressorSetParameters(state.master.compressor, state.masterSettings + kSettingCompressor);
  toneFilterSetup(state.master.toneFilter, state.masterSettings[kSettingToneHighpass], state.masterSettings[kSettingToneLowpass]);
}

bool engineSetLaneWidth(EngineState& state, int32_t width) {
  const RenderBlockFn render = renderBlockAtWidth(width);
  // An unavailable width leaves the current one fully in place.
  if (render == nullptr) return false;
  state.laneWidth = width;
  state.renderBlock = render;
  state.controlVoices = controlVoicesAtWidth(width);
  return true;
}

// Only the pointer is stored, so the caller keeps ownership.
void engineSetWorkers(EngineState& state, const EngineWorkers* workers) { state.workers = workers; }

namespace {

// Takes n frames of a block's output src into the caller's buffers, and moves them on.
void emitFrames(const float* src, int n, float*& out, float*& outRight, int32_t add) {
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
}

}  // namespace

void engineRender(EngineState& state, float* out, int32_t frameCount, float* outRight, int32_t add) {
  FpModeGuard mode;
  while (frameCount > 0) {
    if (state.blockFramesLeft <= 0 && !kThreaded) {
      controlStep(state);
    } else if (state.blockFramesLeft <= 0) {
      // With threads (above one lane), while this call takes a block after the one now due, the
      // master stage of each block waits for the next and runs beside its voices; the block's
      // frames go out once it has run. The last block of the call ends whole, as without threads.
      const int length = state.rate.blockLength;
      state.holdMaster = state.workers != nullptr && state.laneWidth > 1 && frameCount > length;
      controlStep(state);
      while (state.heldMaster != 0) {
        state.holdMaster = frameCount > 2 * length;
        controlStep(state);
        emitFrames(state.heldOutput, length, out, outRight, add);
        frameCount -= length;
      }
    }
    const int n = frameCount < state.blockFramesLeft ? frameCount : state.blockFramesLeft;
    emitFrames(state.masterBus + 2 * (state.rate.blockLength - state.blockFramesLeft), n, out, outRight, add);
    state.blockFramesLeft -= n;
    frameCount -= n;
  }
}

void controlChannel(EngineState& state, int ch) {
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

void controlStep(EngineState& state) {
  state.controlVoices(state);
  for (int ch = 0; ch < kChannels; ++ch) controlChannel(state, ch);
  speechStep(state.speech);
  state.blockFramesLeft = state.rate.blockLength;
  renderBlock(state, state.rate.blockLength);
}

// Goes through the pointer chosen for the lane width, so a width change applies from the next
// block.
void renderBlock(EngineState& state, int count) { state.renderBlock(state, count); }

void measureLevel(EngineState& state, const float* frames, int count, float* level) {
  if (state.meterMode == kMeterNone) return;
  if (state.meterMode == 0) {
    // Peak with decay: the pair is the meter's memory from block to block.
    float left = level[0], right = level[1];
    for (int i = 0; i < count; ++i) {
      float l = magnitude(frames[2 * i]);
      float r = magnitude(frames[2 * i + 1]);
      if (l > left) left = l;
      if (r > right) right = r;
      left = left * kMeterPeakDecay;
      right = right * kMeterPeakDecay;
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
