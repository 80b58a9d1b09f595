// The instrument's bank: loading and checking a song image or patch text, and printing it back as patch text.
#include "plugin/bank.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "player/song_image.h"
#include "synth/patch_layout.h"
#include "toolkit/file_read.h"
#include "toolkit/image_loader.h"
#include "toolkit/lyric_text.h"
#include "toolkit/patch_text.h"

namespace {

constexpr size_t kPatchHeader = kPatchModEntries;

// The image checker keeps its large sequencer in static storage: instances loading banks on
// several threads at once take turns.
std::mutex gImageCheck;

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bank bytes of the patches, in the given order, with a table of every program; each
// record is followed by the room its entries may grow into.
void layOut(const std::vector<PatchDef>& patches, const std::vector<int>& table, Bank& bank) {
  const size_t tableBytes = 4 * table.size();
  bank.bytes.assign(tableBytes + patches.size() * kBankRecordRoom, 0);
  bank.names.clear();
  bank.recordOffsets.clear();
  for (size_t i = 0; i < patches.size(); ++i) {
    const uint32_t at = uint32_t(tableBytes + i * kBankRecordRoom);
    const std::vector<uint8_t> record = patchRecordBytes(patches[i]);
    std::copy(record.begin(), record.end(), bank.bytes.begin() + at);
    bank.names.push_back(patches[i].name);
    bank.recordOffsets.push_back(at);
  }
  for (size_t p = 0; p < table.size(); ++p) {
    const uint32_t at = bank.recordOffsets[size_t(table[p])];
    for (int b = 0; b < 4; ++b) bank.bytes[4 * p + size_t(b)] = uint8_t(at >> (8 * b));
  }
}

bool fromImage(const std::string& name, Bank& bank, std::string& error) {
  {
    std::lock_guard<std::mutex> hold(gImageCheck);
    if (!checkSongImage(bank.image.data(), bank.image.size(), name, error)) return false;
  }
  SongView view{};
  songParse(view, bank.image.data());
  const size_t bankSize = u32(view.patchBank - 4);
  if (!checkBankPrograms(view.patchBank, bankSize, error)) {
    error = name + ": patch bank: " + error;
    return false;
  }
  std::vector<PatchDef> patches;
  if (!readPatchBank(view.patchBank, bankSize, patches, error)) {
    error = name + ": " + error;
    return false;
  }
  // A channel never holds more than the engine's 64 voices, so a larger limit (which patch
  // text cannot write) plays as 64.
  for (PatchDef& p : patches)
    if (p.voiceLimit > kMaxVoiceLimit) p.voiceLimit = kMaxVoiceLimit;
  // Programs past the image's table play program 0, as the engine looks them up; program 0's
  // patch goes first, where patch text sends programs that no patch lists.
  std::vector<int> table(kBankPrograms, -1);
  for (size_t i = 0; i < patches.size(); ++i)
    for (int p : patches[i].programs) table[size_t(p)] = int(i);
  const int first = table[0];
  std::rotate(patches.begin(), patches.begin() + first, patches.begin() + first + 1);
  for (int& t : table) t = t < 0 || t == first ? 0 : t < first ? t + 1 : t;
  layOut(patches, table, bank);
  const size_t settingsSize = u32(view.settings - 4);
  bank.settings.assign(view.settings, view.settings + settingsSize);
  for (int i = 0; i < kBankLyricSlots; ++i) {
    // Lyrics are held to what songtool build --lyrics accepts, so that a lyric the voice
    // cannot read is named rather than sung as something else.
    int column = 0;
    std::string why;
    const char* lyric = view.lyricSlots[i];
    if (lyric != nullptr && lyric != defaultLyric && !checkLyric(lyric, column, why)) {
      error = name + ": lyric " + std::to_string(i) + ", column " + std::to_string(column) + ": " + why;
      return false;
    }
    bank.lyricSlots[i] = lyric;
  }
  bank.drumsProgram = -1;  // the image's programs are already those its song plays
  return true;
}

}  // namespace

int bankRecordOf(const Bank& bank, int program) {
  const uint32_t offset = u32(bank.bytes.data() + 4 * (program & (kBankPrograms - 1)));
  auto at = std::lower_bound(bank.recordOffsets.begin(), bank.recordOffsets.end(), offset);
  return int(at - bank.recordOffsets.begin());
}

bool bankFromText(const SongText& text, Bank& bank, std::string& error) {
  if (text.patches.empty()) {
    error = text.file + ": holds no patch (a bank needs at least one 'patch' block)";
    return false;
  }
  // The table covers every program, so any program a host sends finds a patch of this file.
  std::vector<int> table(kBankPrograms, 0);
  for (size_t i = 0; i < text.patches.size(); ++i)
    for (int p : text.patches[i].programs) table[size_t(p)] = int(i);
  layOut(text.patches, table, bank);
  bank.settings = text.hasSettings ? text.settings : settingsDefaults();
  for (const char*& slot : bank.lyricSlots) slot = defaultLyric;
  bank.drumsProgram = text.drumsProgram;
  bank.controllersMapped = text.hasControllers;
  std::copy(text.controllerTo, text.controllerTo + kBankPrograms, bank.controllerTo);
  std::copy(text.controllerFlip, text.controllerFlip + kBankPrograms, bank.controllerFlip);
  std::copy(text.controllerStart, text.controllerStart + 8, bank.controllerStart);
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
  for (int program = 0; program < kBankPrograms; ++program) {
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

bool bankFromBytes(std::vector<uint8_t> bytes, const std::string& name, Bank& bank, std::string& error) {
  bank.path = name;
  if (bytes.empty()) {
    error = name + ": the file is empty (neither a song image nor patch text)";
    return false;
  }
  if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
    bank.image = std::move(bytes);
    return fromImage(name, bank, error);
  }
  SongText text;
  if (!parseSongText(std::string(bytes.begin(), bytes.end()), name, text, error)) return false;
  return bankFromText(text, bank, error);
}

bool bankLoad(const std::string& path, Bank& bank, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  bank.source = bytes;
  return bankFromBytes(std::move(bytes), path, bank, error);
}

std::string bankPatchText(const Bank& bank, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& settings) {
  std::string out = printSettings(settings.data(), settings.size());
  if (bank.drumsProgram >= 0) {
    out += "\ndrums ";
    out += std::to_string(bank.drumsProgram);
    out += '\n';
  }
  if (bank.controllersMapped) {
    out += "\n";
    out += printControllers(bank.controllerTo, bank.controllerFlip, bank.controllerStart);
  }
  std::vector<std::vector<int>> programs(bank.recordOffsets.size());
  for (int p = 0; p < kBankPrograms; ++p) programs[size_t(bankRecordOf(bank, p))].push_back(p);
  for (size_t r = 0; r < bank.recordOffsets.size(); ++r) {
    // A record no program plays any more is left out; the first record serves the programs no
    // patch lists, so listing them is harmless.
    if (programs[r].empty()) continue;
    PatchDef patch;
    const uint8_t* record = bytes.data() + bank.recordOffsets[r];
    patch.name = bank.names[r];
    patch.programs = programs[r];
    std::copy(record, record + kPatchParams, patch.params);
    patch.voiceLimit = record[kPatchVoiceLimit];
    for (int i = 0; i < record[kPatchModCount]; ++i) {
      const uint8_t* e = record + kPatchModEntries + kModEntryBytes * i;
      patch.mods.push_back({e[0], e[1], e[2]});
    }
    out += '\n';
    out += printPatch(patch, false);
  }
  return out;
}
