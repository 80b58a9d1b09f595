// Readable text for patches and master settings: parsing and printing by the patch layout's names, and bank bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/patch_layout.h"

struct ModEntryText {
  uint8_t source;
  uint8_t amount;
  uint8_t destination;
};

struct PatchDef {
  std::string name;
  std::vector<int> programs;  // program numbers (bank indices) this patch serves
  uint8_t params[kPatchParams];
  uint8_t voiceLimit;
  std::vector<ModEntryText> mods;
  int line = 0;  // header line in its file, for messages
};

// Everything a patch text file can hold: patches, a settings block and the drum program.
struct SongText {
  std::vector<PatchDef> patches;
  bool hasSettings = false;
  std::vector<uint8_t> settings;  // 22 values, then any extra bytes
  int drumsProgram = -1;          // -1: channel 10 keeps the programs of the file
  // The controllers line: MIDI controller FROM is stored as the song's controller
  // controllerTo[FROM] (1-7; 0: dropped), as 127 minus its value where controllerFlip[FROM];
  // a channel starts with controllerStart[TO] (the stored value; -1: none).
  bool hasControllers = false;
  uint8_t controllerTo[128] = {};
  bool controllerFlip[128] = {};
  int controllerStart[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  std::string file;
};

// Neutral starting values (documented in the README's patch text section).
void patchDefaults(PatchDef& patch);
std::vector<uint8_t> settingsDefaults();

// Name of patch parameter 0-87 and of settings value 0-21.
const char* patchParamName(int index);
const char* settingName(int index);

// Parses the text of FILE; on failure error holds "FILE:LINE: message".
bool parseSongText(const std::string& text, const std::string& file, SongText& out,
                   std::string& error);
bool readSongTextFile(const std::string& path, SongText& out, std::string& error);

// Text forms. A settings block prints every value; a patch prints every parameter when
// all is set, else only those that differ from the defaults.
std::string printSettings(const uint8_t* bytes, size_t size);
std::string printPatch(const PatchDef& patch, bool all);
std::string printProgramList(const std::vector<int>& programs);  // "0-3,7"
// The controllers line of a map (empty when nothing is mapped), as parseSongText reads it.
std::string printControllers(const uint8_t (&to)[128], const bool (&flip)[128], const int (&start)[8]);
// A value as patch text writes it: its name, +N/-N for the centred parameters, else the number.
std::string patchValueText(const ParamLayout& info, uint8_t value);

// One patch record: 88 parameters, voice limit, entry count, entries.
std::vector<uint8_t> patchRecordBytes(const PatchDef& patch);

// Lays out a bank: an offset table of tableRecord.size() entries, entry p pointing at
// records[tableRecord[p]], followed by the records back to back in the given order.
std::vector<uint8_t> buildPatchBank(const std::vector<const PatchDef*>& records,
                                    const std::vector<int>& tableRecord);

// Reads a bank back: one PatchDef per distinct record, in the order of their offsets, each
// listing the programs whose table entry points at it. The table length is taken as the
// lowest offset / 4. Fails with a message on a record outside the bank.
bool readPatchBank(const uint8_t* bank, size_t size, std::vector<PatchDef>& out,
                   std::string& error);
