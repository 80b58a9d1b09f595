// The lyric check and the phoneme guide, both read from the speech voice's phoneme table.
#include "toolkit/lyric_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "synth/speech/tables.h"

namespace {

// Checks lyric text and prints the list of phoneme codes, both driven by kPhonemeTable. checkLyric
// walks the text from left to right, takes one mark, space, digit run or code at a time, and stops
// at the first byte that fits none. phonemeTable goes through the same codes in table order and
// takes the sound and example word of each from kGuide, which is looked up by code. Leaving the
// last table entry out of kCodes keeps the pause out of both.
constexpr int kCodes = kPhonemes - 1;  // the last entry is the pause, never matched from text

// How each code sounds, keyed by the code so that a change of the table shows here.
struct Guide {
  const char* code;
  const char* kind;
  const char* word;  // the sound's letters in capitals
};
const Guide kGuide[] = {
    {"sil", "silence", "(a rest)"},       {"ng", "nasal", "siNG"},       {"th", "fricative", "THin"},
    {"sh", "fricative", "SHip"},          {"dh", "fricative", "THis"},   {"zh", "fricative", "meaSure"},
    {"ch", "affricate", "CHin"},          {"ih", "vowel", "bIt"},        {"eh", "vowel", "bEd"},
    {"ae", "vowel", "cAt"},               {"ah", "vowel", "bUt"},        {"oh", "vowel", "hOt"},
    {"uh", "vowel", "bOOk"},              {"ax", "vowel", "Ago (schwa)"}, {"iy", "vowel", "bEEt"},
    {"er", "vowel", "bIRd"},              {"aa", "vowel", "fAther"},     {"ao", "vowel", "thOUGHt"},
    {"uw", "vowel", "bOOt"},              {"ey", "diphthong", "bAIt"},   {"ay", "diphthong", "bIte"},
    {"oy", "diphthong", "bOY"},           {"aw", "diphthong", "bOUt"},   {"ow", "diphthong", "bOAt"},
    {"ia", "diphthong", "nEAR"},          {"ea", "diphthong", "hAIR"},   {"ua", "diphthong", "tOUR"},
    {"ll", "liquid", "fuLL (dark l)"},    {"wh", "glide", "WHich"},      {"ix", "vowel", "rosEs (as ax)"},
    {"el", "liquid", "Let (as l)"},       {"rx", "liquid", "caR"},       {"h", "aspirate", "Hat"},
    {"p", "stop", "Pat"},                 {"t", "stop", "Tap"},          {"k", "stop", "Cat"},
    {"b", "stop", "Bat"},                 {"d", "stop", "Dig"},          {"g", "stop", "Got"},
    {"m", "nasal", "Map"},                {"n", "nasal", "Nap"},         {"f", "fricative", "Fan"},
    {"s", "fricative", "Sat"},            {"v", "fricative", "Van"},     {"z", "fricative", "Zoo"},
    {"l", "liquid", "Let"},               {"r", "liquid", "Red"},        {"w", "glide", "Wet"},
    {"q", "glottal stop", "uh-oh"},       {"y", "glide", "Yes"},         {"j", "affricate", "Jam"},
};
// Compares only the counts. A code renamed in the table still compiles and shows up as question
// marks through guideOf.
static_assert(sizeof kGuide / sizeof kGuide[0] == kCodes, "every phoneme code has a line in the guide");

// Length of the first table code that prefixes text, as the voice matches it, or 0.
int codeAt(const char* text) {
  // The first matching entry wins, not the longest, so the order of the table decides between
  // codes such as sh and s.
  for (int i = 0; i < kCodes; ++i)
    if (int n = phonemeCodeLength(kPhonemeTable[i], text)) return n;
  return 0;
}

// A code may fill all four bytes without a closing zero, hence the bounded length.
std::string codeOf(int i) { return std::string(kPhonemeTable[i].code, strnlen(kPhonemeTable[i].code, 4)); }

const Guide& guideOf(int i) {
  static const Guide kMissing{"?", "?", "?"};
  for (const Guide& g : kGuide)
    if (codeOf(i) == g.code) return g;
  return kMissing;
}

}  // namespace

bool checkLyric(const std::string& lyric, int& column, std::string& message) {
  const char* text = lyric.c_str();
  size_t i = 0;
  while (i < lyric.size()) {
    const char c = text[i];
    // Counted from 1 and set at the start of each piece, so on failure it names the first digit of
    // a run or the first byte of an unknown code. An empty lyric leaves it untouched.
    column = int(i) + 1;
    if (c == '!' || c == '_' || c == ' ') {
      ++i;
      continue;
    }
    if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < lyric.size() && text[j] >= '0' && text[j] <= '9') ++j;
      // Digits at the end of the lyric are refused; before a space or a code they pass. In 12sh
      // the run is 12 and j stands on the s, where the next round picks up the code.
      if (j == lyric.size() || (text[j] != ' ' && codeAt(text + j) == 0)) {
        message = "the digits '";
        message += lyric.substr(i, j - i);
        message += "' stand before no phoneme code (a duration multiplier comes right before a code or a space)";
        return false;
      }
      i = j;
      continue;
    }
    if (const int n = codeAt(text + i)) {
      i += size_t(n);
      continue;
    }
    // Setting bit 0x20 folds capitals onto small letters, A (0x41) onto a (0x61), so one range
    // test covers both.
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    char text3[4] = {};
    std::memcpy(text3, text + i, std::min<size_t>(3, lyric.size() - i));
    char buf[160];
    if (letter)
      std::snprintf(buf, sizeof buf, "'%c' starts no phoneme code here ('%s'); songtool phonemes lists the codes", c,
                    text3);
    else if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F)
      std::snprintf(buf, sizeof buf, "byte 0x%02X is not a phoneme code, a mark (! _), a digit or a space",
                    unsigned(uint8_t(c)));
    else
      std::snprintf(buf, sizeof buf,
                    "'%c' is not a phoneme code, a mark (! _), a digit or a space (a space sings a pause)", c);
    message = buf;
    return false;
  }
  return true;
}

std::string phonemeTable(const std::string& format) {
  std::string s;
  if (format == "markdown") {
    s += "| code | sound | as in | code | sound | as in | code | sound | as in |\n";
    s += "|---|---|---|---|---|---|---|---|---|\n";
    // Rounded up and filled column by column: 51 codes give 17 rows, and row 0 holds entries 0, 17
    // and 34.
    const int rows = (kCodes + 2) / 3;
    for (int r = 0; r < rows; ++r) {
      s += "|";
      for (int k = 0; k < 3; ++k) {
        const int i = r + k * rows;
        if (i < kCodes) {
          s += " `";
          s += codeOf(i);
          s += "` | ";
          s += guideOf(i).kind;
          s += " | ";
          s += guideOf(i).word;
          s += " |";
        } else {
          s += " | | |";
        }
      }
      s += "\n";
    }
  } else if (format == "man") {
    s += ".TS\nl l l l l l.\n";
    // 51 codes give 26 rows of two, so the last right-hand cell has no code and gets empty fields
    // to keep six columns.
    const int rows = (kCodes + 1) / 2;
    for (int r = 0; r < rows; ++r) {
      for (int k = 0; k < 2; ++k) {
        const int i = r + k * rows;
        if (k) s += "\t";
        if (i < kCodes) {
          s += "\\fB";
          s += codeOf(i);
          s += "\\fR\t";
          s += guideOf(i).kind;
          s += "\t";
          s += guideOf(i).word;
        } else {
          s += "\t\t";
        }
      }
      s += "\n";
    }
    s += ".TE\n";
  } else {
    // Any other format name, a misspelt one included, ends up here as plain text.
    for (int i = 0; i < kCodes; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "%-4s %-13s %s\n", codeOf(i).c_str(), guideOf(i).kind, guideOf(i).word);
      s += line;
    }
  }
  return s;
}
