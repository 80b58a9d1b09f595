// The editor's model: every parameter has its control, typed values read as patch text reads them, and a modulation edit changes that patch's entries only.
#include <gtest/gtest.h>

#include <set>

#include "plugin/plugin_params.h"
#include "plugin/ui/editor_model.h"
#include "toolkit/file_read.h"

namespace {

std::string generalText() {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(readWholeFile(BW_SOURCE_DIR "/songs/general/patches.txt", bytes, error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

TEST(EditorModel, EveryParameterButTheEditedProgramHasOneControl) {
  std::multiset<uint32_t> shown;
  for (const EditorPanel& panel : editorPanels()) shown.insert(panel.params.begin(), panel.params.end());
  // The channels' program parameters stand in for MIDI program changes: the editor plays none.
  for (uint32_t i = 0; i < kParamCount; ++i)
    EXPECT_EQ(shown.count(i), i == kParamEditProgram || i >= kParamFirstChannelProgram ? 0u : 1u) << paramInfo(i).name;
}

// The bank's cost: its bytes in a song image, and packed as a program packs its song (where the
// build has the packer), which the general set's repeated values shrink to a fraction of.
TEST(EditorModel, BankCostIsPackedAsAProgramPacks) {
  BankView view;
  std::string error;
  ASSERT_TRUE(readBankView(generalText(), view, error)) << error;
  EXPECT_GT(view.imageBytes, 128u * 4u + 22u);
#if BW_EXPECT_PACKED
  EXPECT_GT(view.packedBytes, 0u);
  EXPECT_LT(view.packedBytes, view.imageBytes / 4);
#endif
}

TEST(EditorModel, TypedValuesReadAsPatchText) {
  const uint32_t transpose = kParamFirstPatch + 1, filterType = kParamFirstPatch + kPatchFilters;
  const uint32_t cutoff = filterType + 1;
  struct Case {
    uint32_t param;
    const char* text;
    int value;  // -1: refused
  } cases[] = {
      {transpose, "+12", 76}, {transpose, "-64", 0},  {transpose, "-65", -1},   {cutoff, "128", 128},
      {cutoff, "129", -1},    {cutoff, " 40 ", 40},   {cutoff, "4a", -1},       {cutoff, "", -1},
      {filterType, "lowpass", 1}, {filterType, "HighPass4", 7}, {filterType, "8", -1}, {kParamVoices, "0", -1},
      {kParamVoices, "64", 64},
  };
  for (const Case& c : cases) {
    int v = -1;
    const bool ok = parseValueText(c.param, c.text, v);
    EXPECT_EQ(ok, c.value >= 0) << paramInfo(c.param).name << " '" << c.text << "'";
    if (ok) EXPECT_EQ(v, c.value) << paramInfo(c.param).name << " '" << c.text << "'";
  }
  EXPECT_EQ(valueText(filterType, 6), "LowPass4");
  EXPECT_EQ(valueText(transpose, 52), "-12");
}

TEST(EditorModel, ProgramsShowTheirPatchesAndUnlistedOnesTheFirst) {
  BankView view;
  std::string error;
  ASSERT_TRUE(readBankView("patch 5,7 Lead\n  osc1.level 10\npatch 2 Bass\n", view, error)) << error;
  EXPECT_EQ(view.text.patches[size_t(view.patchOfProgram[7])].name, "Lead");
  EXPECT_EQ(view.text.patches[size_t(view.patchOfProgram[2])].name, "Bass");
  EXPECT_EQ(view.patchOfProgram[0], 0);
  EXPECT_EQ(view.patchOfProgram[127], 0);
  EXPECT_FALSE(readBankView("patch 0 Broken\n  osc1.level 300\n", view, error));
}

TEST(EditorModel, ModulationEditChangesThatPatchAlone) {
  BankView before;
  std::string error;
  ASSERT_TRUE(readBankView(generalText(), before, error)) << error;
  const int edited = before.patchOfProgram[40];
  for (const std::vector<ModEntryText>& mods :
       {std::vector<ModEntryText>{}, std::vector<ModEntryText>{{0, 96, 21}, {12, 0, 88}, {7, 127, 59}}}) {
    BankView after;
    ASSERT_TRUE(readBankView(bankTextWithMods(before.text, edited, mods), after, error)) << error;
    ASSERT_EQ(after.text.patches.size(), before.text.patches.size());
    EXPECT_EQ(after.text.settings, before.text.settings);
    EXPECT_EQ(after.text.drumsProgram, before.text.drumsProgram);
    EXPECT_EQ(after.text.hasControllers, before.text.hasControllers);
    EXPECT_EQ(std::vector<uint8_t>(after.text.controllerTo, after.text.controllerTo + 128),
              std::vector<uint8_t>(before.text.controllerTo, before.text.controllerTo + 128));
    EXPECT_EQ(std::vector<bool>(after.text.controllerFlip, after.text.controllerFlip + 128),
              std::vector<bool>(before.text.controllerFlip, before.text.controllerFlip + 128));
    EXPECT_EQ(std::vector<int>(after.text.controllerStart, after.text.controllerStart + 8),
              std::vector<int>(before.text.controllerStart, before.text.controllerStart + 8));
    for (size_t i = 0; i < after.text.patches.size(); ++i) {
      const PatchDef &a = after.text.patches[i], &b = before.text.patches[i];
      EXPECT_EQ(a.name, b.name);
      EXPECT_EQ(a.programs, b.programs);
      EXPECT_EQ(std::vector<uint8_t>(a.params, a.params + kPatchParams), std::vector<uint8_t>(b.params, b.params + kPatchParams));
      EXPECT_EQ(a.voiceLimit, b.voiceLimit);
      const std::vector<ModEntryText>& want = int(i) == edited ? mods : b.mods;
      ASSERT_EQ(a.mods.size(), want.size()) << a.name;
      for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(a.mods[k].source, want[k].source);
        EXPECT_EQ(a.mods[k].amount, want[k].amount);
        EXPECT_EQ(a.mods[k].destination, want[k].destination);
      }
    }
  }
}

// The modulation list pages by whole columns and stops at the page that holds its last row: the
// row that adds an entry, or the last entry of a full patch.
TEST(EditorModel, ModulationListTopStaysInRange) {
  struct Case {
    int top, entries, want;
  } cases[] = {
      {0, 0, 0},    {50, 0, 0},    {9, 35, 0},     {9, 36, 9},        {100, 36, 9},       {-9, 100, 0},
      {40, 100, 36}, {1000, 100, 72}, {1000, 254, 225}, {1000, 255, 225}, {224, 255, 216},
  };
  for (const Case& c : cases) EXPECT_EQ(modListTop(c.top, c.entries), c.want) << c.top << " of " << c.entries;
}

// A patch of a hundred entries: paging down a column at a time reaches the page showing the last
// entry and the add row, and a change of the last entry is in the bank text the plugin takes.
TEST(EditorModel, LastOfManyModulationEntriesCanBeReachedAndChanged) {
  std::string text = "patch 0-127 Many\n";
  for (int i = 0; i < 100; ++i) text += "  mod velocity filter1.cutoff " + std::to_string(i % 60) + "\n";
  BankView view;
  std::string error;
  ASSERT_TRUE(readBankView(text, view, error)) << error;
  const std::vector<ModEntryText>& mods = view.text.patches[0].mods;
  ASSERT_EQ(mods.size(), 100u);
  int top = 0;
  for (int step = 0; step < 20; ++step) top = modListTop(top + kModListRows, 100);
  EXPECT_LE(top, 99);
  EXPECT_LT(100 - top, kModListShown);
  std::vector<ModEntryText> edited = mods;
  edited[99] = {12, 0, 88};
  BankView after;
  ASSERT_TRUE(readBankView(bankTextWithMods(view.text, 0, edited), after, error)) << error;
  const std::vector<ModEntryText>& saved = after.text.patches[0].mods;
  ASSERT_EQ(saved.size(), 100u);
  EXPECT_EQ(saved[99].source, 12);
  EXPECT_EQ(saved[99].amount, 0);
  EXPECT_EQ(saved[99].destination, 88);
  EXPECT_EQ(saved[98].amount, mods[98].amount);
}

}  // namespace
