// Player: transport, render callback, fade and timing table over the one engine.
#pragma once
#include <atomic>
#include <cstdint>
#include "player/sequencer.h"
#include "player/song_image.h"
#include "synth/engine_state.h"

enum TransportState : int32_t { Stopped = 0, Ended = 1, Playing = 2 };

struct TimingEntry {
  int32_t time;
  uint32_t positionWord;  // bar << 16 | step << 8 | steps per bar
};

struct Player {
  std::atomic<int32_t> ready;
  std::atomic<int32_t> transportState;
  int32_t sampleRate;
  int32_t timeBase = 1000;  // milliseconds; also right for a Player driven without playerInit
  std::atomic<float> fadeGain;
  std::atomic<float> fadeStep;
  uint32_t framesToNextEvent;
  uint32_t frameRemainder;
  uint32_t tickRateDenominator;
  SongView song;
  Sequencer sequencer;
  EngineState engine;
  TimingEntry* timingTable;
  uint32_t timingCount;
  int32_t meterMode;       // level meter mode handed to the engine after each initialisation
  int64_t fixedSeed = kSeedFromCounter;  // handed to the engine at each initialisation
  int32_t laneWidth = 0;                 // the engine's lane width after each initialisation; 0: its widest
  const EngineWorkers* workers = nullptr;  // threads for the engine's voices after each initialisation
  bool audioAttached;      // AudioOut opened: its lock guards restarts against the feeder thread
  uint64_t framePosition;  // frames rendered by the transport since the last start
  // Called just after each sequencer step has reached the engine (for inspection tools); may be null.
  // The stream is in sequencer.stream, its tick in sequencer.currentTick, and framePosition is
  // the output frame at which it takes effect.
  void (*stepObserver)(const Player&, void*);
  void* stepObserverContext;
};

extern Player gPlayer;

// Highest sample rate the engine's 280-frame blocks allow.
inline constexpr int32_t kMaxSampleRate = 96468;

// Seeds every sample-and-hold LFO with seed from the next load on, as an offline render
// that must repeat does (kSeedFromCounter: the time-stamp counter again).
void playerFixSeed(int64_t seed);
// Renders in lanes of width (1, 4 or 8; the same samples at every width) from the next load on;
// 0 picks the widest. False when this build or processor has no render at that width.
bool playerSetLaneWidth(int32_t width);
// Shares the voices of each block among the workers' threads from the next load on (nullptr:
// the rendering thread alone); the samples are the same for any number of threads.
void playerSetWorkers(const EngineWorkers* workers);
void playerInit(const uint8_t* song, int32_t sampleRate);
void playerLoad(const uint8_t* song, int32_t sampleRate);
void playerStart(int32_t position);
void playerStop();
int32_t playerFade(int32_t duration);
bool playerIsPlaying();
void playerGetLevel(int32_t channel, float& left, float& right);
void playerRender(float* buffer, uint32_t frames, int32_t mix);
void renderCallback(uint32_t context, float* buffer, uint32_t frames);
// Builds the table of 32nd notes; returns its entry count (0 when not ready or out of memory).
// The Player owns the table until the next build.
uint32_t playerBuildTimingTable();
const TimingEntry* playerTimingTable();

// Frames to the next step after a step, by the exact ratio with a carried remainder.
void playerUpdateFramesToNextEvent(Player& p);
