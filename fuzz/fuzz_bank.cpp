// Fuzz target: the instrument's bank loading (song image or patch text bytes), and its patch text read back to the same sounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/bank.h"
#include "synth/patch_layout.h"
#include "toolkit/patch_text.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- the bank's patch text:\n%s", what, text.c_str());
  std::abort();
}

// The bytes program p plays: its record's parameters, voice limit and modulation entries.
std::vector<uint8_t> recordOf(const Bank& bank, int p) {
  const uint8_t* r = bank.bytes.data() + bank.recordOffsets[size_t(bankRecordOf(bank, p))];
  return std::vector<uint8_t>(r, r + kPatchModEntries + kModEntryBytes * r[kPatchModCount]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bank bank;
  std::string error;
  if (!bankFromBytes(std::vector<uint8_t>(data, data + size), "input", bank, error)) return 0;
  // Every program the engine may look up finds a whole record.
  if (!checkBankPrograms(bank.bytes.data(), bank.bytes.size(), error)) mismatch(error.c_str(), "");
  // What the plugin saves as its state builds the same sound for every program.
  const std::string text = bankPatchText(bank, bank.bytes, bank.settings);
  SongText parsed;
  Bank back;
  if (!parseSongText(text, "saved", parsed, error) || !bankFromText(parsed, back, error))
    mismatch(error.c_str(), text);
  if (back.settings != bank.settings) mismatch("settings differ", text);
  if (back.drumsProgram != bank.drumsProgram) mismatch("drum program differs", text);
  for (int p = 0; p < kBankPrograms; ++p)
    if (recordOf(back, p) != recordOf(bank, p)) mismatch(("program " + std::to_string(p) + " differs").c_str(), text);
  return 0;
}
