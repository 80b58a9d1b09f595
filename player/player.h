// Player: transport, render callback, fade and timing table over the one engine.
#pragma once
#include <atomic>
#include <cstdint>
#include "include/brackwater.h"
#include "player/sequencer.h"
#include "player/song_image.h"
#include "synth/engine_state.h"

enum TransportState : int32_t { Stopped = 0, Ended = 1, Playing = 2 };

// One 32nd note: time in milliseconds, positionWord bar << 16 | step << 8 | steps per bar.
using TimingEntry = PlayerTimingEntry;

struct Player {
  std::atomic<int32_t> ready;
  std::atomic<int32_t> transportState;
  int32_t sampleRate;
  int32_t timeBase;  // milliseconds, set by every load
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
  // Every field starts at zero, so that the Player needs no start-up code (a program that links
  // it may run none): seedFixed 0 takes each initialisation's seed from the time-stamp counter.
  int32_t seedFixed;
  uint32_t seed;                   // with seedFixed, handed to the engine at each initialisation
  int32_t laneWidth;               // the engine's lane width after each initialisation; 0: its widest
  const EngineWorkers* workers;    // threads for the engine's voices after each initialisation
  bool audioAttached;      // AudioOut opened: its lock guards restarts against the feeder thread
  uint64_t framePosition;  // frames rendered by the transport since the last start
  // The clock of what is heard: frames the render callback handed to the output, the frame of
  // that stream at which framePosition 0 was rendered (once a render has begun since the last
  // start), the start's position in frames and the tick of the song's first event.
  uint64_t streamFrames;
  int64_t streamOrigin;
  int32_t originKnown;
  uint32_t startFrame;
  uint32_t firstEventTick;
  uint8_t* unpackedImage;  // the image playerInitPacked unpacked, owned by the Player
  // Called just after each sequencer step has reached the engine (for inspection tools); may be null.
  // The stream is in sequencer.stream, its tick in sequencer.currentTick, and framePosition is
  // the output frame at which it takes effect.
  void (*stepObserver)(const Player&, void*);
  void* stepObserverContext;
};

extern Player gPlayer;

// Highest sample rate the engine's 280-frame blocks allow.
inline constexpr int32_t kMaxSampleRate = 96468;

// The calls of include/brackwater.h are the Player's own, with C linkage: playerInit (the
// checked load and open), playerStart, playerStop, playerFade, playerIsPlaying, playerGetLevel,
// playerBuildTimingTable, playerTimingTable, playerPosition, playerMusicalPosition and
// playerFixSeed (a negative seed: the time-stamp counter again). playerInitPacked is the
// program shell's, beside the packed song's decoder.

// Renders in lanes of width (1, 4 or 8; the same samples at every width) from the next load on;
// 0 picks the widest. False when this build or processor has no render at that width.
bool playerSetLaneWidth(int32_t width);
// Shares the voices of each block among the workers' threads from the next load on (nullptr:
// the rendering thread alone); the samples are the same for any number of threads.
void playerSetWorkers(const EngineWorkers* workers);
// Loads a song the caller has checked and opens AudioOut with the render callback, as the
// program does; the result of neither is examined.
void playerOpen(const uint8_t* song, int32_t sampleRate);
void playerLoad(const uint8_t* song, int32_t sampleRate);
inline void playerGetLevel(int32_t channel, float& left, float& right) { playerGetLevel(channel, &left, &right); }
void playerRender(float* buffer, uint32_t frames, int32_t mix);
void renderCallback(uint32_t context, float* buffer, uint32_t frames);

// Frames to the next step after a step, by the exact ratio with a carried remainder.
void playerUpdateFramesToNextEvent(Player& p);
