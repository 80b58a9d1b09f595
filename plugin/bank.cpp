// The instrument's bank: loading and checking a song image or patch text, and the built-in set.
#include "plugin/bank.h"

#include <cstring>
#include <mutex>

#include "player/song_image.h"
#include "toolkit/file_read.h"
#include "toolkit/image_loader.h"
#include "toolkit/patch_text.h"

namespace {

constexpr int kPrograms = 128;
constexpr size_t kPatchHeader = kPatchModEntries;

// The image checker keeps its large sequencer in static storage: instances loading banks on
// several worker threads at once take turns.
std::mutex gImageCheck;

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool loadImage(const std::string& path, Bank& bank, std::string& error) {
  {
    std::lock_guard<std::mutex> hold(gImageCheck);
    if (!checkSongImage(bank.storage.data(), bank.storage.size(), path, error)) return false;
  }
  SongView view{};
  songParse(view, bank.storage.data());
  const size_t bankSize = u32(view.patchBank - 4);
  if (!checkBankPrograms(view.patchBank, bankSize, error)) {
    error = path + ": patch bank: " + error;
    return false;
  }
  bank.patchBank = view.patchBank;
  bank.patchBankSize = bankSize;
  bank.settings = view.settings;
  for (int i = 0; i < kBankLyricSlots; ++i) bank.lyricSlots[i] = view.lyricSlots[i];
  bank.drumsProgram = -1;  // the image's programs are already those its song plays
  return true;
}

bool loadText(const std::string& path, Bank& bank, std::string& error) {
  SongText text;
  if (!parseSongText(std::string(bank.storage.begin(), bank.storage.end()), path, text, error)) return false;
  std::vector<uint8_t> bytes;
  if (!bankBytesFromText(text, bytes, error)) return false;
  bank.storage = std::move(bytes);
  bank.settingsCopy = text.hasSettings ? text.settings : settingsDefaults();
  bank.patchBank = bank.storage.data();
  bank.patchBankSize = bank.storage.size();
  bank.settings = bank.settingsCopy.data();
  bankDefaultLyrics(bank);
  bank.drumsProgram = text.drumsProgram;
  return true;
}

}  // namespace

bool bankBytesFromText(const SongText& text, std::vector<uint8_t>& bank, std::string& error) {
  if (text.patches.empty()) {
    error = text.file + ": holds no patch (a bank needs at least one 'patch' block)";
    return false;
  }
  // The table covers every program, so any program a host sends finds a patch of this file.
  std::vector<int> table(kPrograms, 0);
  std::vector<const PatchDef*> records;
  for (size_t i = 0; i < text.patches.size(); ++i) {
    records.push_back(&text.patches[i]);
    for (int p : text.patches[i].programs) table[size_t(p)] = int(i);
  }
  bank = buildPatchBank(records, table);
  return true;
}

bool checkBankPrograms(const uint8_t* bank, size_t size, std::string& error) {
  if (size < 4) {
    error = "the block of " + std::to_string(size) + " bytes holds no offset table";
    return false;
  }
  // Programs resolve as the engine looks them up: the table ends where the nearest patch
  // begins, and a program past its end plays program 0.
  uint64_t tableEnd = u32(bank);
  for (int program = 0; program < kPrograms; ++program) {
    if (program > 0) {
      if (4ull * program + 4 > tableEnd) break;
      uint32_t offset = u32(bank + 4 * program);
      if (offset < tableEnd) tableEnd = offset;
    }
    if (4ull * program + 4 > size) {
      error = "offset table entry of program " + std::to_string(program) + " lies past the end of the " +
              std::to_string(size) + "-byte bank";
      return false;
    }
    const uint32_t offset = u32(bank + 4 * program);
    const std::string who = "patch of program " + std::to_string(program);
    if (offset + kPatchHeader > size) {
      error = who + " at bank offset " + std::to_string(offset) + " runs past the end of the " +
              std::to_string(size) + "-byte bank";
      return false;
    }
    const uint8_t* patch = bank + offset;
    if (offset + kPatchHeader + 3ull * patch[kPatchModCount] > size) {
      error = who + ": its " + std::to_string(patch[kPatchModCount]) + " modulation entries run past the end of the bank";
      return false;
    }
    if (patch[kPatchVoiceLimit] < 1) {
      error = who + ": voice limit is 0 (at least 1 needed)";
      return false;
    }
    for (int i = 0; i < kPatchParams; ++i)
      if (patch[i] > kMaxParamValue) {
        error = who + ": parameter " + std::to_string(i) + " (" + patchParamName(i) + ") is " +
                std::to_string(patch[i]) + ", above " + std::to_string(kMaxParamValue);
        return false;
      }
  }
  return true;
}

bool bankLoad(const std::string& path, Bank& bank, std::string& error) {
  bank.path = path;
  if (!readWholeFile(path, bank.storage, error)) return false;
  if (bank.storage.empty()) {
    error = path + ": the file is empty (neither a song image nor patch text)";
    return false;
  }
  const bool binary = std::memchr(bank.storage.data(), 0, bank.storage.size()) != nullptr;
  return binary ? loadImage(path, bank, error) : loadText(path, bank, error);
}

void bankDefaultLyrics(Bank& bank) {
  for (const char*& slot : bank.lyricSlots) slot = defaultLyric;
}
