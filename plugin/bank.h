// The instrument's bank: patches, master settings, lyrics and drum program from a song image or patch text, in a form it can edit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/patch_layout.h"

struct SongText;

inline constexpr int kBankPrograms = 128;
inline constexpr int kBankLyricSlots = 256;
inline constexpr int kBankMaxModEntries = 255;  // as many as a patch's entry count can say
// Every record of a bank has room for the most modulation entries a patch can hold, so that an
// edit of a patch's entries changes bytes in place.
inline constexpr size_t kBankRecordRoom = size_t(kPatchModEntries) + size_t(kModEntryBytes) * kBankMaxModEntries;

// Everything the engine reads while it plays a bank. The bank bytes hold an offset table of
// every program, then one record per patch, each in kBankRecordRoom bytes; edits change bytes
// in place, never the size, so the engine's pointers stay good for the bank's life. A Bank is filled once and never copied.
struct Bank {
  std::string path;                   // the file it came from; empty for a built-in bank
  std::vector<uint8_t> bytes;         // the patch bank
  std::vector<uint8_t> settings;      // 22 master settings, then any extra bytes
  std::vector<std::string> names;     // each record's patch name, in record order
  std::vector<uint32_t> recordOffsets;  // where each record starts in bytes
  std::vector<uint8_t> image;         // a song image's bytes, which its lyric slots point into
  std::vector<uint8_t> source;        // the bytes it was read from (the file's, or the built-in set's)
  const char* lyricSlots[kBankLyricSlots] = {};
  int drumsProgram = -1;  // channel 10 always plays this program when 0-127
  // The patch text's controllers line: incoming controller FROM reaches the engine as
  // controllerTo[FROM] (0: not at all), and a channel starts at controllerStart[TO] (-1: none).
  bool controllersMapped = false;
  uint8_t controllerTo[128] = {};
  bool controllerFlip[128] = {};  // reaches the engine as 127 minus its value
  int controllerStart[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  Bank() = default;
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;
};

// The record that program p (0-127) plays, as an index into names and recordOffsets.
int bankRecordOf(const Bank& bank, int program);

// Fills bank from patch text: every patch in file order; programs no patch serves play the
// first. Fails with a message naming the file when the text holds no patch.
bool bankFromText(const SongText& text, Bank& bank, std::string& error);

// Fills bank from the bytes of a song image or patch text (an image holds zero bytes in its
// header, patch text never does); name is used in messages and kept as the path.
bool bankFromBytes(std::vector<uint8_t> bytes, const std::string& name, Bank& bank, std::string& error);

// Reads the file at path as above. On failure returns false and sets error to one line naming
// the file and what is wrong.
bool bankLoad(const std::string& path, Bank& bank, std::string& error);

// Checks that every program 0-127 the engine may look up finds a whole patch record inside
// the bank, with a voice limit of at least 1 and parameters of at most 128. On failure error
// names the program and what is wrong (without the file).
bool checkBankPrograms(const uint8_t* bank, size_t size, std::string& error);

// The bank as patch text, as `songtool patches` prints a song's: the settings block, the
// drums line, then every patch with its programs, parameters that differ from the defaults,
// voice limit and modulation entries. bytes and settings may be copies of the bank's.
std::string bankPatchText(const Bank& bank, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& settings);
