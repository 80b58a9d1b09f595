// Phoneme table and the expansion of the stored element table.
#include "synth/speech/tables.h"

namespace {
// Turns lyric codes into element sequences and stored deltas into the rows of values those
// elements select. parsePhoneme picks a phoneme entry, and startElement follows its element
// numbers into the table that elementTableExpand fills. The expansion must run before the first
// speechStep, since durations and blend weights are read from those rows.
constexpr uint8_t X = 0xFF;  // empty position
}

// parsePhoneme takes the first match, so longer codes must stand before their prefixes: sh at
// index 3 wins over s at 42. The last entry, 51, lies outside that search and is the fallback
// pause.
const PhonemeEntry kPhonemeTable[kPhonemes] = {
    {{'s', 'i', 'l', 0}, {50, X, X, X}},   {{'n', 'g', 0, 0}, {38, X, X, X}},
    {{'t', 'h', 0, 0}, {57, X, X, X}},     {{'s', 'h', 0, 0}, {55, X, X, X}},
    {{'d', 'h', 0, 0}, {12, 51, 13, X}},   {{'z', 'h', 0, 0}, {67, 51, 67, X}},
    {{'c', 'h', 0, 0}, {9, 10, X, X}},     {{'i', 'h', 0, 0}, {25, X, X, X}},
    {{'e', 'h', 0, 0}, {16, X, X, X}},     {{'a', 'e', 0, 0}, {1, X, X, X}},
    {{'a', 'h', 0, 0}, {60, X, X, X}},     {{'o', 'h', 0, 0}, {39, X, X, X}},
    {{'u', 'h', 0, 0}, {42, X, X, X}},     {{'a', 'x', 0, 0}, {0, X, X, X}},
    {{'i', 'y', 0, 0}, {17, X, X, X}},     {{'e', 'r', 0, 0}, {19, X, X, X}},
    {{'a', 'a', 0, 0}, {4, X, X, X}},      {{'a', 'o', 0, 0}, {5, X, X, X}},
    {{'u', 'w', 0, 0}, {61, X, X, X}},     {{'e', 'y', 0, 0}, {2, 25, X, X}},
    {{'a', 'y', 0, 0}, {28, 25, X, X}},    {{'o', 'y', 0, 0}, {41, 25, X, X}},
    {{'a', 'w', 0, 0}, {45, 46, X, X}},    {{'o', 'w', 0, 0}, {40, 46, X, X}},
    {{'i', 'a', 0, 0}, {26, 27, X, X}},    {{'e', 'a', 0, 0}, {3, 27, X, X}},
    {{'u', 'a', 0, 0}, {43, 27, X, X}},    {{'l', 'l', 0, 0}, {35, X, X, X}},
    {{'w', 'h', 0, 0}, {63, X, X, X}},     {{'i', 'x', 0, 0}, {0, X, X, X}},
    {{'e', 'l', 0, 0}, {34, X, X, X}},     {{'r', 'x', 0, 0}, {53, X, X, X}},
    {{'h', 0, 0, 0}, {24, X, X, X}},       {{'p', 0, 0, 0}, {47, 48, 49, X}},
    {{'t', 0, 0, 0}, {56, 58, 59, X}},     {{'k', 0, 0, 0}, {31, 32, 33, X}},
    {{'b', 0, 0, 0}, {6, 7, 8, X}},        {{'d', 0, 0, 0}, {11, 14, 15, X}},
    {{'g', 0, 0, 0}, {21, 22, 23, X}},     {{'m', 0, 0, 0}, {36, X, X, X}},
    {{'n', 0, 0, 0}, {37, X, X, X}},       {{'f', 0, 0, 0}, {20, X, X, X}},
    {{'s', 0, 0, 0}, {54, X, X, X}},       {{'v', 0, 0, 0}, {62, 51, 62, X}},
    {{'z', 0, 0, 0}, {66, 51, 68, X}},     {{'l', 0, 0, 0}, {34, X, X, X}},
    {{'r', 0, 0, 0}, {52, X, X, X}},       {{'w', 0, 0, 0}, {63, X, X, X}},
    {{'q', 0, 0, 0}, {51, X, X, X}},       {{'y', 0, 0, 0}, {65, X, X, X}},
    {{'j', 0, 0, 0}, {29, 30, 51, 30}},    {{' ', 0, 0, 0}, {18, X, X, X}},
};

// speechStep returns early on a null text pointer, so an unset slot needs a real string to keep
// the voice stepping.
const char kEmptyLyric[] = "";

void elementTableExpand(float (&table)[kElements][kElementColumns]) {
  // One running sum over the whole array, column by column; it is not reset per column.
  int32_t sum = 0;
  for (int c = 0; c < kElementColumns; ++c) {
    // Elements must stay the inner loop: delta 69, the first of column 1, adds to the sum left by
    // element 68 of column 0.
    for (int e = 0; e < kElements; ++e) {
      sum += kElementDeltas[c * kElements + e];
      // The sum itself stays unscaled, so one column's scale does not carry into the next.
      table[e][c] = float(sum * int32_t(kElementScales[c]));
    }
  }
}
