// Phoneme table and the element table of the speech voice.
#pragma once
#include <cstdint>
#include "synth/speech/speech_voice.h"

struct PhonemeEntry {
  char code[4];
  uint8_t elements[4];
};

extern const PhonemeEntry kPhonemeTable[kPhonemes];

// Stored form of the element table: scale per column, then 19 x 69 signed bytes column
// by column with one running sum across the whole array.
extern const uint8_t kElementScales[kElementColumns];
extern const int8_t kElementDeltas[kElementColumns * kElements];

// Expands the stored table into table (part of speechInit).
void elementTableExpand(float (&table)[kElements][kElementColumns]);

// The text sung in place of a null lyric.
extern const char kEmptyLyric[];
