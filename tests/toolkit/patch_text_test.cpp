// Patch and settings text: parsing, printing back, errors, bank layout.
#include "toolkit/patch_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SongText parseOk(const std::string& text) {
  SongText s;
  std::string err;
  EXPECT_TRUE(parseSongText(text, "t.txt", s, err)) << err;
  return s;
}

std::string parseError(const std::string& text) {
  SongText s;
  std::string err;
  EXPECT_FALSE(parseSongText(text, "t.txt", s, err)) << text;
  return err;
}

int paramIndex(const char* name) {
  for (int i = 0; i < kPatchParams; ++i)
    if (std::string(patchParamName(i)) == name) return i;
  return -1;
}

TEST(PatchText, NamesCoverEveryByteOnce) {
  for (int i = 0; i < kPatchParams; ++i) EXPECT_EQ(paramIndex(patchParamName(i)), i);
  EXPECT_EQ(paramIndex("osc2.level"), 13);
  EXPECT_EQ(paramIndex("resetMode"), 58);
  EXPECT_EQ(paramIndex("fx.level"), 59);
  EXPECT_EQ(paramIndex("fx.delay.mix"), 72);
  EXPECT_EQ(paramIndex("fx.comp.gain"), 87);
  EXPECT_STREQ(settingName(12), "tone.lowpass");
  EXPECT_STREQ(settingName(21), "comp.gain");
}

TEST(PatchText, ParsesValuesEnumsModsAndInheritance) {
  SongText s = parseOk(
      "# a bank\n"
      "drums 9\n"
      "patch 0-2,5 Lead Saw   # trailing comment\n"
      "  osc1.waveform pulse\n"
      "  osc2.waveform FmSine\n"
      "  osc2.transpose +12\n"
      "  osc3.detune -3\n"
      "  filter1.type LowPass4\n"
      "  filter.routing Parallel\n"
      "  shaper.mode HighPass4\n"
      "  lfo1.polarity Negative\n"
      "  resetMode Full\n"
      "  fx.order DelayFirst\n"
      "  fx.comp.detector Rms\n"
      "  fx.level 128\n"
      "  voices 3\n"
      "  mod velocity env1.amplify +32\n"
      "  mod cc7 fx.level 63\n"
      "  mod key 99 -64\n"
      "  mod 13 pan +191\n"
      "patch 9 Kit\n"
      "  like Lead Saw\n"
      "  mod clear\n"
      "  mod lfo2 transpose -1\n"
      "  pan 0\n");
  ASSERT_EQ(s.patches.size(), 2u);
  EXPECT_EQ(s.drumsProgram, 9);
  EXPECT_FALSE(s.hasSettings);
  const PatchDef& a = s.patches[0];
  EXPECT_EQ(a.name, "Lead Saw");
  EXPECT_EQ(a.programs, (std::vector<int>{0, 1, 2, 5}));
  const std::pair<const char*, int> expected[] = {
      {"osc1.waveform", 2}, {"osc2.waveform", 5}, {"osc2.transpose", 76}, {"osc3.detune", 61},
      {"filter1.type", 6},  {"filter.routing", 2}, {"shaper.mode", 11},   {"lfo1.polarity", 1},
      {"resetMode", 2},     {"fx.order", 1},       {"fx.comp.detector", 2}, {"fx.level", 128},
      {"pan", 64},          {"osc2.level", 0},     {"filter1.cutoff", 127}};
  for (auto& [name, v] : expected) EXPECT_EQ(a.params[paramIndex(name)], v) << name;
  EXPECT_EQ(a.voiceLimit, 3);
  ASSERT_EQ(a.mods.size(), 4u);
  EXPECT_EQ(a.mods[0].source, 0);
  EXPECT_EQ(a.mods[0].amount, 96);
  EXPECT_EQ(a.mods[0].destination, 37);
  EXPECT_EQ(a.mods[1].source, 7);
  EXPECT_EQ(a.mods[1].amount, 127);
  EXPECT_EQ(a.mods[1].destination, 59);
  EXPECT_EQ(a.mods[2].source, 12);
  EXPECT_EQ(a.mods[2].amount, 0);
  EXPECT_EQ(a.mods[2].destination, 99);
  EXPECT_EQ(a.mods[3].source, 13);
  EXPECT_EQ(a.mods[3].amount, 255);

  const PatchDef& b = s.patches[1];
  EXPECT_EQ(b.params[paramIndex("pan")], 0);
  EXPECT_EQ(b.params[paramIndex("osc2.transpose")], 76);
  EXPECT_EQ(b.voiceLimit, 3);
  ASSERT_EQ(b.mods.size(), 1u);
  EXPECT_EQ(b.mods[0].source, 11);
  EXPECT_EQ(b.mods[0].amount, 63);
}

TEST(PatchText, SettingsWithExtraBytes) {
  SongText s = parseOk(
      "settings\n"
      "  reverb.decay 42\n"
      "  tone.lowpass 120\n"
      "  comp.detector Peak\n"
      "  extra 0\n"
      "  extra 7 8\n");
  ASSERT_TRUE(s.hasSettings);
  std::vector<uint8_t> want = settingsDefaults();
  want[12] = 120;
  want[13] = 1;
  want.insert(want.end(), {0, 7, 8});
  EXPECT_EQ(s.settings, want);
}

TEST(PatchText, PrintedTextParsesBackToTheSameBytes) {
  SongText s;
  s.hasSettings = true;
  s.settings = {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64, 0, 120, 0, 0, 1, 2, 90, 32, 18, 64, 84, 0};
  PatchDef p;
  patchDefaults(p);
  p.name = "Odd Values";
  p.programs = {3, 0, 1, 7};
  for (int i = 0; i < kPatchParams; ++i) p.params[i] = uint8_t((i * 37 + 11) % 129);
  p.params[2] = 9;  // a waveform without a name
  p.voiceLimit = 64;
  p.mods = {{0, 96, 37}, {7, 127, 59}, {12, 0, 88}, {200, 255, 255}, {3, 64, 1}};
  for (bool all : {false, true}) {
    std::string text = printSettings(s.settings.data(), s.settings.size()) + printPatch(p, all);
    SongText back = parseOk(text);
    ASSERT_TRUE(back.hasSettings);
    EXPECT_EQ(back.settings, s.settings);
    ASSERT_EQ(back.patches.size(), 1u) << text;
    EXPECT_EQ(back.patches[0].name, "Odd Values");
    EXPECT_EQ(back.patches[0].programs, (std::vector<int>{0, 1, 3, 7}));
    EXPECT_EQ(patchRecordBytes(back.patches[0]), patchRecordBytes(p)) << text;
  }
  PatchDef d;
  patchDefaults(d);
  d.name = "Plain";
  d.programs = {0};
  EXPECT_EQ(printPatch(d, false), "patch 0 Plain\n");
  EXPECT_EQ(printProgramList({5, 0, 1, 2, 9, 10}), "0-2,5,9-10");
}

TEST(PatchText, ErrorsNameFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"pan 3\n", "t.txt:1: expected 'patch'"},
      {"patch\n", "t.txt:1: 'patch' needs a program list"},
      {"patch 128 X\n", "t.txt:1: program range '128' outside"},
      {"patch 0,x Y\n", "t.txt:1: bad program list"},
      {"patch 0 A\npatch 0 B\n", "t.txt:2: program 0 already belongs to patch 'A' (line 1)"},
      {"patch 0 A\npatch 1 A\n", "t.txt:2: a patch named 'A' exists already"},
      {"patch 0 A\n\n  panning 3\n", "t.txt:3: unknown patch parameter 'panning'"},
      {"patch 0 A\n  pan 129\n", "t.txt:2: value '129' of pan is out of range (0 to 128"},
      {"patch 0 A\n  pan +65\n", "t.txt:2: value '+65' of pan is out of range"},
      {"patch 0 A\n  pan -65\n", "t.txt:2: value '-65' of pan is out of range"},
      {"patch 0 A\n  pan x\n", "t.txt:2: value of pan must be a number"},
      {"patch 0 A\n  osc1.waveform Square\n", "t.txt:2: unknown value 'Square' for osc1.waveform"},
      {"patch 0 A\n  pan 1 2\n", "t.txt:2: pan takes one value"},
      {"patch 0 A\n  voices 0\n", "t.txt:2: 'voices' needs one number 1 to 64"},
      {"patch 0 A\n  mod wheel pan 3\n", "t.txt:2: unknown modulation source 'wheel'"},
      {"patch 0 A\n  mod cc1 nowhere 3\n", "t.txt:2: unknown modulation destination 'nowhere'"},
      {"patch 0 A\n  mod cc1 pan 200\n", "t.txt:2: modulation amount '200'"},
      {"patch 0 A\n  mod cc1 pan\n", "t.txt:2: expected 'mod SOURCE DESTINATION AMOUNT'"},
      {"patch 0 A\n  pan 3\n  like B\n", "t.txt:3: 'like' must come first"},
      {"patch 0 A\n  like B\n", "t.txt:2: no patch named 'B'"},
      {"patch 0 A\n  reverb.decay 3\n", "t.txt:2: 'reverb.decay' is a master setting"},
      {"settings\n  pan 3\n", "t.txt:2: 'pan' is a patch parameter"},
      {"settings\n  extra 300\n", "t.txt:2: extra byte '300'"},
      {"settings\nsettings\n", "t.txt:2: second settings block (the first is at line 1)"},
      {"drums 200\n", "t.txt:1: 'drums' needs one program number"},
      {"drums 9\ndrums 9\n", "t.txt:2: drums program given twice"},
  };
  for (auto& [text, want] : cases) {
    std::string err = parseError(text);
    EXPECT_EQ(err.rfind(want, 0), 0u) << "got: " << err << "\nwant: " << want;
  }
}

TEST(PatchText, BankLayoutAndReadBack) {
  PatchDef a, b;
  patchDefaults(a);
  patchDefaults(b);
  a.name = "A";
  b.name = "B";
  b.params[0] = 10;
  b.mods = {{7, 127, 59}};
  // Programs 0 and 2 share record B; program 1 plays A.
  std::vector<uint8_t> bank = buildPatchBank({&b, &a}, {0, 1, 0});
  ASSERT_EQ(bank.size(), 12u + 93u + 90u);
  EXPECT_EQ(bank[0], 12);
  EXPECT_EQ(bank[4], 12 + 93);
  EXPECT_EQ(bank[8], 12);
  EXPECT_EQ(bank[12], 10);       // B's pan
  EXPECT_EQ(bank[12 + 89], 1);   // one entry
  EXPECT_EQ(bank[12 + 92], 59);  // its destination

  std::vector<PatchDef> back;
  std::string err;
  ASSERT_TRUE(readPatchBank(bank.data(), bank.size(), back, err)) << err;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].programs, (std::vector<int>{0, 2}));
  EXPECT_EQ(back[1].programs, (std::vector<int>{1}));
  EXPECT_EQ(patchRecordBytes(back[0]), patchRecordBytes(b));
  EXPECT_EQ(patchRecordBytes(back[1]), patchRecordBytes(a));
  std::vector<const PatchDef*> again = {&back[0], &back[1]};
  EXPECT_EQ(buildPatchBank(again, {0, 1, 0}), bank);

  // Damaged banks: a record cut short, an offset into the table, a table past the end.
  std::vector<uint8_t> cut(bank.begin(), bank.end() - 1);
  EXPECT_FALSE(readPatchBank(cut.data(), cut.size(), back, err));
  EXPECT_NE(err.find("offset 105 runs past the end"), std::string::npos) << err;
  std::vector<uint8_t> intoTable = bank;
  intoTable[4] = 2;
  EXPECT_FALSE(readPatchBank(intoTable.data(), intoTable.size(), back, err));
  std::vector<uint8_t> farTable = {200, 0, 0, 0, 0, 0};
  EXPECT_FALSE(readPatchBank(farTable.data(), farTable.size(), back, err));
  EXPECT_FALSE(readPatchBank(bank.data(), 3, back, err));
}

}  // namespace
