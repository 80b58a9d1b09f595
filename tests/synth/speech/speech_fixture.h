// Shared set-up for the speech voice tests: a voice initialised at 44100 Hz on one lyric.
#pragma once
#include <utility>
#include <vector>

#include "synth/speech/speech_voice.h"
#include "synth/speech/tables.h"
#include "synth/voice/fast_math.h"

inline void initVoice(SpeechVoice& v, const char* lyric0, const char* lyric1 = nullptr) {
  v = SpeechVoice{};
  v.lyrics[0] = lyric0;
  v.lyrics[1] = lyric1;
  speechRateSetup(v, 44100);
  speechInit(v);
}

// Blocks an element lasts at a duration multiplier and blocks per frame.
// The expanded element table, for cases built before any voice is initialised.
inline const float (&testElementTable())[kElements][kElementColumns] {
  static float table[kElements][kElementColumns];
  elementTableExpand(table);
  return table;
}

inline int elementBlocks(int element, int multiplier = 1, int blocksPerFrame = 3) {
  int n = roundToInt(float(multiplier) * testElementTable()[element][17]);
  return (n < 1 ? 1 : n) * blocksPerFrame;
}

// Runs of the sounding element over a number of blocks: (element, blocks).
inline std::vector<std::pair<int, int>> elementRuns(SpeechVoice& v, int blocks) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < blocks; ++i) {
    speechStep(v);
    if (!runs.empty() && runs.back().first == v.currentElement)
      ++runs.back().second;
    else
      runs.push_back({v.currentElement, 1});
  }
  return runs;
}
