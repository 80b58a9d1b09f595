// Phoneme table and the element table of the speech voice.
#pragma once
#include <cstdint>

inline constexpr int kElementColumns = 19;
inline constexpr int kElements = 69;
inline constexpr int kPhonemes = 52;
inline constexpr int kPauseElement = 18;  // the element of silence

struct PhonemeEntry {
  char code[4];
  uint8_t elements[4];
};

extern const PhonemeEntry kPhonemeTable[kPhonemes];

// Length of the entry's code where it prefixes text (letters in either case), or 0: how the
// voice reads a lyric, and how songtool checks one.
inline int phonemeCodeLength(const PhonemeEntry& entry, const char* text) {
  int n = 0;
  while (n < 4 && entry.code[n] != 0) {
    if ((uint8_t(text[n]) | 0x20) != (uint8_t(entry.code[n]) | 0x20)) return 0;
    ++n;
  }
  return n;
}

// Stored form of the element table: scale per column, then 19 x 69 signed bytes column
// by column with one running sum across the whole array.
extern const uint8_t kElementScales[kElementColumns];
extern const int8_t kElementDeltas[kElementColumns * kElements];

// Expands the stored table into table (part of speechInit).
void elementTableExpand(float (&table)[kElements][kElementColumns]);

// The text sung in place of a null lyric.
extern const char kEmptyLyric[];
