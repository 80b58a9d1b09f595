// Small songs for the Player's tests, built with the image writer.
#pragma once
#include <cstring>
#include <vector>

#include "player/player.h"
#include "toolkit/song_writer.h"

// A bank with one silent program 0: 88 zero parameters, voice limit 1, no modulation.
inline std::vector<uint8_t> testBank() {
  std::vector<uint8_t> bank(4 + 90, 0);
  bank[0] = 4;
  bank[4 + 88] = 1;
  return bank;
}

inline SongSource testSong() {
  SongSource s;
  s.ticksPerQuarter = 128;
  s.masterSettings.assign(22, 0);
  s.patchBank = testBank();
  return s;
}

// Back to the state of a process that has not touched the Player yet.
inline void resetPlayer() {
  Player& p = gPlayer;
  p.ready.store(0);
  p.transportState.store(Stopped);
  p.fadeGain.store(0.0f);
  p.fadeStep.store(0.0f);
  p.sampleRate = 0;
  p.timeBase = 1000;
  p.framesToNextEvent = 0;
  p.frameRemainder = 0;
  p.framePosition = 0;
  p.stepObserver = nullptr;
  p.stepObserverContext = nullptr;
}

struct StepRecord {
  uint64_t frame;
  uint32_t tick;
  std::vector<uint8_t> stream;
};

inline void recordStep(const Player& p, void* context) {
  auto* steps = static_cast<std::vector<StepRecord>*>(context);
  const Sequencer& s = p.sequencer;
  steps->push_back(StepRecord{p.framePosition, s.currentTick,
                              std::vector<uint8_t>(s.stream, s.stream + s.streamLength)});
}

// Loads the image into the Player (which keeps a reference to it) and records every step.
inline void loadRecording(const std::vector<uint8_t>& image, std::vector<StepRecord>& steps, int32_t rate = 44100) {
  resetPlayer();
  playerLoad(image.data(), rate);
  gPlayer.stepObserver = recordStep;
  gPlayer.stepObserverContext = &steps;
}

// Renders in calls of `chunk` frames until `frames` frames have been rendered.
inline void renderFrames(uint64_t frames, uint32_t chunk = 1024, int32_t mix = 0) {
  std::vector<float> buffer(2 * size_t(chunk));
  while (frames != 0) {
    uint32_t n = frames < chunk ? uint32_t(frames) : chunk;
    playerRender(buffer.data(), n, mix);
    frames -= n;
  }
}
