// The editor's model: the bank from patch text, the panels in signal order, value texts and modulation edits.
#include "plugin/ui/editor_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/plugin_params.h"

#if BW_EDITOR_LZMA
#include "toolkit/lzma_pack.h"
#endif

namespace {

// The size of bytes packed as a program packs its song; 0 where the build has no packer.
size_t packedSize(const std::vector<uint8_t>& in) {
#if BW_EDITOR_LZMA
  std::vector<uint8_t> out;
  // A failed encode also gives 0, so a caller can't tell it from a build without the packer and
  // has to read 0 as no size known.
  return lzmaEncode(in, out) ? out.size() : 0;
#else
  (void)in;
  return 0;
#endif
}

}  // namespace

// Both failure returns come before the first write to view, so a failed read leaves the caller's
// previous bank intact and only error changes.
bool readBankView(const std::string& patchText, BankView& view, std::string& error) {
  SongText text;
  if (!parseSongText(patchText, "the plugin's patches", text, error)) return false;
  if (text.patches.empty()) {
    error = "the plugin's patches hold no patch";
    return false;
  }
  // Programs that no patch claims stay on patch 0, which exists because an empty list was turned
  // away above.
  for (int p = 0; p < 128; ++p) view.patchOfProgram[p] = 0;
  // Walking backwards lets the earliest patch win a program claimed twice: if patches 2 and 5 both
  // list program 10, 5 is written first and 2 then overwrites it.
  for (size_t i = text.patches.size(); i-- > 0;)
    for (int p : text.patches[i].programs)
      if (p >= 0 && p < 128) view.patchOfProgram[p] = int(i);
  // These pointers refer to elements of text.patches, so that vector must not change or move
  // before the bank is built.
  std::vector<const PatchDef*> records;
  for (const PatchDef& patch : text.patches) records.push_back(&patch);
  std::vector<int> table(view.patchOfProgram, view.patchOfProgram + 128);
  std::vector<uint8_t> bytes = buildPatchBank(records, table);
  const std::vector<uint8_t> settings = text.hasSettings ? text.settings : settingsDefaults();
  // Only the first kMasterSettings bytes join the image, and the settings must hold at least that
  // many.
  bytes.insert(bytes.end(), settings.begin(), settings.begin() + kMasterSettings);
  view.imageBytes = bytes.size();
  view.packedBytes = packedSize(bytes);
  view.text = std::move(text);
  return true;
}

// Prints the whole bank again with one patch's modulation list replaced. An index that matches no
// patch gives the bank with its own lists unchanged.
std::string bankTextWithMods(const SongText& text, int patch, const std::vector<ModEntryText>& mods) {
  std::vector<uint8_t> settings = text.hasSettings ? text.settings : settingsDefaults();
  std::string out = printSettings(settings.data(), settings.size());
  if (text.drumsProgram >= 0) {
    out += "\ndrums ";
    out += std::to_string(text.drumsProgram);
    out += '\n';
  }
  if (text.hasControllers) {
    out += '\n';
    out += printControllers(text.controllerTo, text.controllerFlip, text.controllerStart);
  }
  for (size_t i = 0; i < text.patches.size(); ++i) {
    out += '\n';
    if (int(i) != patch) {
      out += printPatch(text.patches[i], false);
      continue;
    }
    // The edit goes into a copy, so the caller's text keeps its old list.
    PatchDef edited = text.patches[i];
    edited.mods = mods;
    out += printPatch(edited, false);
  }
  return out;
}

// The list is built on the first call and kept, so the returned reference stays valid for later
// calls.
const std::vector<EditorPanel>& editorPanels() {
  static const std::vector<EditorPanel> panels = [] {
    // Lists count consecutive patch parameters from offset first, then appends the ids in more,
    // which can lie outside that run, as kParamVoices does for the Voice panel.
    auto run = [](int first, int count, std::vector<uint32_t> more = {}) {
      std::vector<uint32_t> v;
      for (int i = 0; i < count; ++i) v.push_back(kParamFirstPatch + uint32_t(first + i));
      v.insert(v.end(), more.begin(), more.end());
      return v;
    };
    auto setting = [](int first, int count) {
      std::vector<uint32_t> v;
      for (int i = 0; i < count; ++i) v.push_back(kParamFirstSetting + uint32_t(first + i));
      return v;
    };
    // Channel offsets count from the end of the voice parameters within a patch, hence fx is added
    // to each.
    const int fx = kVoiceParams;
    std::vector<EditorPanel> p = {
        {"Voice", run(kPatchPan, 2, {kParamFirstPatch + kPatchResetMode, kParamVoices})},
        {"Oscillator 1", run(kPatchOscillators, kPatchOscillatorBytes)},
        {"Oscillator 2", run(kPatchOscillators + kPatchOscillatorBytes, kPatchOscillatorBytes)},
        {"Oscillator 3", run(kPatchOscillators + 2 * kPatchOscillatorBytes, kPatchOscillatorBytes)},
        {"Filters", run(kPatchFilters, 2 * kPatchFilterBytes + 2)},
        {"Shaper", run(kPatchShaper, kPatchShaperBytes)},
        {"Envelope 1", run(kPatchEnvelopes, kPatchEnvelopeBytes), EditorPanel::Envelope},
        {"Envelope 2", run(kPatchEnvelopes + kPatchEnvelopeBytes, kPatchEnvelopeBytes), EditorPanel::Envelope},
        {"LFO 1", run(kPatchLfos, kPatchLfoBytes)},
        {"LFO 2", run(kPatchLfos + kPatchLfoBytes, kPatchLfoBytes)},
        {"Channel", run(fx + kChannelLevel, 7, {kParamFirstPatch + uint32_t(fx + kChannelOrder),
                                                 kParamFirstPatch + uint32_t(fx + kChannelBassBoost)})},
        {"Channel shaper", run(fx + kChannelShaper, kChannelShaperBytes)},
        {"Channel delay", run(fx + kChannelDelay, kChannelDelayBytes)},
        {"Channel compressor", run(fx + kChannelCompressor, kChannelCompressorBytes)},
        {"Reverb", setting(kSettingReverb, 4)},
        {"Delay", setting(kSettingDelay, 7)},
        {"Tone", setting(kSettingToneHighpass, 2)},
        {"Compressor", setting(kSettingCompressor, 9)},
    };
    return p;
  }();
  return panels;
}

namespace {

// Gives null for ids outside the two ranges, kParamVoices among them, and valueText then prints a
// plain number.
const ParamLayout* layoutOf(uint32_t param) {
  if (param >= kParamFirstSetting && param < kParamFirstChannelProgram) return &kSettingsLayout[param - kParamFirstSetting];
  if (param >= kParamFirstPatch && param < kParamVoices) return &kPatchLayout[param - kParamFirstPatch];
  return nullptr;
}

bool sameIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string valueText(uint32_t param, int value) {
  const ParamLayout* layout = layoutOf(param);
  // The range test must precede the cast to a byte, which would turn 256 into 0.
  if (!layout || value < 0 || value > 255) return std::to_string(value);
  return patchValueText(*layout, uint8_t(value));
}

// Accepts a value name, a plain number or a signed offset from 64; value is written only on
// success.
bool parseValueText(uint32_t param, const std::string& text, int& value) {
  const ParamInfo info = paramInfo(param);
  std::string t;
  for (char c : text)
    if (c != ' ') t += c;
  if (t.empty()) return false;
  // Names are tried before numbers, so a name made of digits would give its index, not its numeric
  // value.
  for (int i = 0; i < info.values.count; ++i)
    if (sameIgnoringCase(t, info.values.names[i])) {
      value = i;
      return true;
    }
  const bool offset = t[0] == '+' || t[0] == '-';
  size_t i = offset ? 1 : 0;
  // Refuses a lone sign, and the five-character limit keeps v at 99999 or less, so the sum can't
  // overflow.
  if (i == t.size() || t.size() > 5) return false;
  int v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  // A sign makes the number relative to 64: "-10" gives 54 and "+10" gives 74, while "10" stays
  // 10.
  if (offset) v = 64 + (t[0] == '-' ? -v : v);
  if (v < info.low || v > info.high) return false;
  value = v;
  return true;
}

std::string modSourceText(uint8_t source) {
  return source < kModSourceNameCount ? kModSourceNames[source] : "source " + std::to_string(source);
}

std::string modDestinationText(uint8_t destination) {
  return destination < kPatchParams ? kPatchLayout[destination].name : "target " + std::to_string(destination);
}

std::string modAmountText(uint8_t amount) {
  char buf[8];
  // Shows the distance from 64, the same centre parseValueText uses: 64 prints "+0" and 0 prints
  // "-64". The longest result, "+191", fits the buffer.
  std::snprintf(buf, sizeof buf, "%+d", int(amount) - 64);
  return buf;
}

int modListTop(int top, int entries) {
  // The list has one row beyond its entries until it reaches kModEntriesMost.
  const int rows = entries + (entries < kModEntriesMost ? 1 : 0);
  const int hidden = std::max(0, rows - kModListShown);
  // Rounds the hidden rows up to a whole scroll step so the last row can be reached. With 9 rows,
  // 6 shown and a step of 2, 3 are hidden and last is 4.
  const int last = (hidden + kModListRows - 1) / kModListRows * kModListRows;
  // Clamps top, then rounds it down to a step: in that example 5 becomes 4, 3 becomes 2 and a
  // negative top becomes 0.
  return std::max(0, std::min(last, top)) / kModListRows * kModListRows;
}
