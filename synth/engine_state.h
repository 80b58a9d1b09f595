// EngineState: the synthesizer's single state record; nothing is allocated after start.
#pragma once
#include <cstdint>
#include "synth/effects/channel_effects.h"
#include "synth/effects/effect_buses.h"
#include "synth/effects/master_stage.h"
#include "synth/effects/mod_delay.h"
#include "synth/modulation_plan.h"
#include "synth/rate_constants.h"
#include "synth/render_widths.h"
#include "synth/speech/speech_voice.h"
#include "synth/voice/dc_blocker.h"
#include "synth/voice/voice.h"

inline constexpr int kVoices = 64;
inline constexpr int kChannels = 16;
inline constexpr int kMasterDelayLength = 32768;
inline constexpr int kChannelDelayLength = 2048;
// The level meters' peak falls by this factor every frame (0.9999; the compressors' detectors
// fall by their own 0.9998).
inline constexpr float kMeterPeakDecay = 0.9998999834060669f;

// Threads that share the work of a block: run calls job(context, i) for every i from 0 to
// count - 1, on any of its threads (the calling one among them), and returns when all are done.
// work: the jobs' cost together, in the block render's cost units (a voice costs about ten),
// so that the pool can tell how its ways of running compare for the same work.
struct EngineWorkers {
  void (*run)(void* pool, int count, int32_t work, void (*job)(void* context, int index), void* context);
  void* pool;
  int32_t threads;  // how many run may use at once (the pool lowers it to 1 while sharing does not pay)
  // The least work (in the block render's cost units) worth a job of its own: a block with
  // less for each thread uses fewer threads, down to the calling thread alone. 0: every thread.
  int32_t minJobCost;
};

// fixedSeed value that seeds the sample-and-hold LFOs from the time-stamp counter.
inline constexpr int64_t kSeedFromCounter = -1;

struct EngineState {
  const uint8_t* patchBank;
  RateConstants rate;
  int64_t fixedSeed;  // kSeedFromCounter, or the seed of every sample-and-hold LFO
  int32_t laneWidth;          // lanes the block render works in: 1, 4 or 8
  RenderBlockFn renderBlock;  // the block render at laneWidth
  ControlVoicesFn controlVoices;  // the voices' part of the control step at laneWidth
  const EngineWorkers* workers;  // threads for the voices of a block, or none
  int32_t runningStatus;
  uint32_t noteCounter;
  int32_t sampleRate;
  int32_t voiceChannel[kVoices];
  uint32_t voiceStamp[kVoices];
  int32_t channelLastVoice[kChannels];
  // Voices taken from each channel while still sounding: for another note of the channel at
  // its patch's voice limit, and because all 64 voices were busy.
  uint32_t limitSteals[kChannels];
  uint32_t poolSteals[kChannels];
  int32_t blockFramesLeft;
  uint8_t channelControls[kChannels][8];
  // Each channel's patch and its modulation grouped by parameter, resolved from its program.
  ModulationPlan channelPlans[kChannels];
  // The patch and source values each voice's and channel's parameters were evaluated with.
  const uint8_t* voiceParamsPatch[kVoices];
  float voiceSources[kVoices][kModulationSources];
  const uint8_t* channelParamsPatch[kChannels];
  float channelSources[kChannels][kModulationSources];
  float voiceParams[kVoices][kVoiceParams];
  Voice voices[kVoices];
  float channelParams[kChannels][kChannelParams];
  ChannelEffects channels[kChannels];
  float masterSettings[kMasterSettings];
  MasterStage master;
  float masterDelayLines[2][kMasterDelayLength];
  float channelDelayLines[kChannels][2][kChannelDelayLength];
  float voiceWork[2][kMaxBlock];
  float voiceOut[kVoices][kMaxBlock];  // each voice's mono block before it is mixed in
  float channelBuffer[kMaxBlock * 2];
  float reverbBus[kMaxBlock];
  float delayBus[kMaxBlock];
  float masterBus[kMaxBlock * 2];
  float auxBus1[kMaxBlock * 2];
  float auxBus2[kMaxBlock * 2];
  // With threads, a block's master stage may wait for the next block of the same engineRender
  // call, and run beside that block's voices, on a copy of its buses: the block render leaves it
  // waiting when holdMaster is set, in heldBuses[heldMaster - 1] (0: none waits), and the next
  // block render runs it and leaves its output in heldOutput.
  int32_t holdMaster;
  int32_t heldMaster;
  // Voices whose control step for the next block the block render has done already, in the
  // job that rendered them (while holdMaster: no events come before the next block).
  uint8_t voiceStepped[kVoices];
  int32_t voicesStepped;  // whether any is
  const float* heldOutput;
  float heldBuses[2][4 * kMaxBlock];  // each: the reverb, delay and master (stereo) buses
  SpeechVoice speech;
  int32_t meterMode;
  float channelLevels[kChannels][2];
  float masterLevel[2];
};

// The engine's buses as the channel chains and the master stage take them.
inline EffectBuses engineBuses(EngineState& state) {
  return {state.reverbBus, state.delayBus, state.auxBus1, state.auxBus2, state.masterBus, state.rate.dcCoefficient};
}
