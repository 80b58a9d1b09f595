// Build step: turns a patch text file into the source of the built-in bank (bank bytes, settings, drum program).
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/bank.h"
#include "toolkit/patch_text.h"

namespace {

void writeArray(FILE* f, const char* name, const std::vector<uint8_t>& bytes) {
  std::fprintf(f, "extern const uint32_t %sSize = %zu;\n", name, bytes.size());
  std::fprintf(f, "alignas(16) extern const uint8_t %s[%zu] = {", name, bytes.size());
  // The break comes before values 0, 20, 40 and so on, so 45 bytes fill three lines; the comma
  // after the last value is legal in an initializer.
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(f, "%s%u,", i % 20 == 0 ? "\n" : "", bytes[i]);
  std::fprintf(f, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_bank PATCHES.txt OUT.cpp\n");
    return 1;
  }
  SongText text;
  std::string error;
  std::vector<uint8_t> bank;
  // The checks short-circuit, so error comes from the first step that fails, and nothing has been
  // written by then.
  if (!readSongTextFile(argv[1], text, error) || !bankBytesFromText(text, bank, error) ||
      !checkBankPrograms(bank.data(), bank.size(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<uint8_t> settings = text.hasSettings ? text.settings : settingsDefaults();
  // Writing under a temporary name keeps an existing OUT.cpp whole until the new text is complete.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    std::perror(tmp.c_str());
    return 1;
  }
  // Only the file name is kept: a/b.txt gives b.txt, and without a slash npos + 1 wraps to 0,
  // keeping it all.
  std::fprintf(f, "// The built-in bank, made from %s by the build.\n#include \"plugin/general_bank.h\"\n",
               text.file.substr(text.file.find_last_of('/') + 1).c_str());
  writeArray(f, "kGeneralBank", bank);
  writeArray(f, "kGeneralSettings", settings);
  std::fprintf(f, "extern const int32_t kGeneralDrums = %d;\n", text.drumsProgram);
  // Closing flushes the buffered text, so it must succeed before the rename.
  if (std::fclose(f) != 0 || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
