// The instrument's bank: patches, master settings, lyrics and drum program from a song image or patch text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SongText;

inline constexpr int kBankLyricSlots = 256;
inline constexpr int kBankSettingsBytes = 22;

// Everything the engine reads while it plays a bank. The pointers refer into `storage` (or,
// for the built-in bank, into constant data), so a Bank is filled once and never copied.
struct Bank {
  std::string path;                  // the file it came from; empty for the built-in bank
  std::vector<uint8_t> storage;      // the song image, or the bank bytes built from patch text
  std::vector<uint8_t> settingsCopy; // the settings of patch text
  const uint8_t* patchBank = nullptr;
  size_t patchBankSize = 0;
  const uint8_t* settings = nullptr;  // at least 22 bytes
  const char* lyricSlots[kBankLyricSlots] = {};
  int drumsProgram = -1;  // channel 10 always plays this program when 0-127
  Bank() = default;
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;
};

// Bank bytes for patch text: every patch of the file, in file order, with an offset table
// covering programs 0-127; programs no patch serves play the file's first patch. Fails with a message naming the file when the text holds no patch.
bool bankBytesFromText(const SongText& text, std::vector<uint8_t>& bank, std::string& error);

// Checks that every program 0-127 the engine may look up (a host can select any) finds a
// whole patch record inside the bank, with a voice limit of at least 1 and parameters of at
// most 128. On failure error names the program and what is wrong (without the file).
bool checkBankPrograms(const uint8_t* bank, size_t size, std::string& error);

// Reads the file at path: a song image when it holds a zero byte (every image has them in its
// header, patch text never does), else patch text. On failure returns false and sets error to
// one line naming the file and what is wrong.
bool bankLoad(const std::string& path, Bank& bank, std::string& error);

// Every lyric slot the default lyric, as for a song without lyrics.
void bankDefaultLyrics(Bank& bank);
