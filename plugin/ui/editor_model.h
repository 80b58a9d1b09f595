// What the editor shows, without drawing: the bank read from its patch text, the panels of controls in signal order, value texts and modulation edits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/patch_text.h"

// The bank as the editor sees it: the parsed patch text and, for every program, its patch.
struct BankView {
  SongText text;
  int patchOfProgram[128] = {};  // index into text.patches
  size_t imageBytes = 0;         // what the bank adds to a song image: patch bank and settings
  size_t packedBytes = 0;        // the same packed as a program packs its song (0: not known here)
};

// Reads the plugin's patch text. Programs no patch lists play the first patch, as in the bank.
bool readBankView(const std::string& patchText, BankView& view, std::string& error);

// The bank's patch text again, with the modulation entries of one patch replaced: the form the
// plugin's state takes and `songtool build --patches` reads.
std::string bankTextWithMods(const SongText& text, int patch, const std::vector<ModEntryText>& mods);

// A panel of controls: its title and the host parameter indices it holds, in signal order.
struct EditorPanel {
  const char* title;
  std::vector<uint32_t> params;
  enum Kind { Plain, Envelope } kind = Plain;  // an envelope panel also draws its curve
};
const std::vector<EditorPanel>& editorPanels();

// A parameter's value as the patch text writes it: the value's name, or the number.
std::string valueText(uint32_t param, int value);
// Parses what a musician types for a parameter: a number, +N/-N about 64, or a value name
// (any case). False when it is none of these or out of range.
bool parseValueText(uint32_t param, const std::string& text, int& value);

// Modulation entries as the patch text names them.
std::string modSourceText(uint8_t source);
std::string modDestinationText(uint8_t destination);
std::string modAmountText(uint8_t amount);  // the stored byte less 64, signed

// The modulation list shows a page of its entries in columns of rows; the first one shown is
// always a column's top. Paging never goes past the page that holds the last row: the row that
// adds an entry while the patch has room for one, the last entry once it is full.
constexpr int kModListRows = 9, kModListColumns = 4, kModListShown = kModListRows * kModListColumns;
constexpr int kModEntriesMost = 255;  // what patch text holds for one patch
int modListTop(int top, int entries);  // `top` brought into range
