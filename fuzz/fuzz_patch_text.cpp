// Fuzz target: the patch and settings text parser, printing back, and reading raw patch banks.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/patch_text.h"

namespace {

[[noreturn]] void mismatch(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- printed text:\n%s", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bytes as a raw patch bank, in an exactly sized buffer.
  std::unique_ptr<uint8_t[]> bank(new uint8_t[size]);
  if (size) std::memcpy(bank.get(), data, size);
  std::vector<PatchDef> records;
  std::string error;
  if (readPatchBank(bank.get(), size, records, error))
    for (const PatchDef& p : records) printPatch(p, false);

  SongText text;
  if (!parseSongText(std::string(reinterpret_cast<const char*>(data), size), "input.txt", text, error))
    return 0;
  // What the printer writes reads back to the same bytes.
  for (bool all : {false, true}) {
    std::string printed;
    if (text.hasSettings) printed += printSettings(text.settings.data(), text.settings.size());
    for (const PatchDef& p : text.patches) printed += printPatch(p, all);
    if (text.drumsProgram >= 0) printed += "drums " + std::to_string(text.drumsProgram) + "\n";
    SongText back;
    if (!parseSongText(printed, "printed.txt", back, error)) mismatch(error.c_str(), printed);
    if (back.hasSettings != text.hasSettings || back.settings != text.settings)
      mismatch("settings differ", printed);
    if (back.patches.size() != text.patches.size()) mismatch("patch count differs", printed);
    for (size_t i = 0; i < text.patches.size(); ++i) {
      if (patchRecordBytes(back.patches[i]) != patchRecordBytes(text.patches[i]))
        mismatch("patch bytes differ", printed);
      // A program list is a set: the printer writes it in ascending order.
      std::vector<int> a = back.patches[i].programs, b = text.patches[i].programs;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      if (a != b) mismatch("programs differ", printed);
    }
  }
  return 0;
}
