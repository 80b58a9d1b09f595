// Sequencer: turns the song's lanes into one EventStream per event tick.
#pragma once
#include <cstdint>

inline constexpr int kStreamCapacity = 4096;

struct LaneCursor {
  const uint8_t* data;
  uint32_t index;
  uint32_t nextTick;
  uint8_t value[2];
};

struct Sequencer {
  uint32_t currentTick;
  uint32_t nextEventTick;
  const uint8_t* tempoMap;
  uint32_t nextTempoTick;
  uint32_t tempoIndex;
  uint32_t tickRateNumerator;
  LaneCursor cursors[16][10];
  uint8_t stream[kStreamCapacity];
  uint32_t streamLength;  // bytes of the last stream, terminator included
};

struct Player;
void sequencerReset(Player& p);
void sequencerStep(Player& p);
