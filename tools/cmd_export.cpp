// songtool export: a song for a program that links the player, as C source (an array and its
// size) or as a file, packed as the program packs its song or as the image itself.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/song_payload.h"
#include "tools/command.h"
#include "tools/pack/program_pack.h"
#include "toolkit/file_read.h"
#include "toolkit/image_loader.h"
#include "toolkit/song_sources.h"

namespace {

const char kUsage[] =
    "usage: songtool export SONG.img|SONG.mid -o OUT [--name NAME] [--raw] [--patches P.txt [--settings S.txt] "
    "[--lyrics L.txt] [--default-patch NAME]]";

int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool export: %s\n", msg.c_str());
  return 1;
}

bool isIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// OUT's file name without its extension, as a C identifier.
std::string nameFrom(const std::string& out) {
  std::string name = std::filesystem::path(out).stem().string();
  for (char& c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) c = '_';
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "song_" + name;
  return name;
}

// The bytes as C source: an array and its size with external linkage in C and C++ alike
// (a .c file), or for a header included once, with internal linkage and a guard.
std::string cSource(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& what,
                    bool header) {
  std::string s = "/* " + what + ", written by songtool export. */\n";
  std::string storage;
  if (header) {
    std::string guard = name;
    for (char& c : guard) c = char(std::toupper(static_cast<unsigned char>(c)));
    s += "#ifndef " + guard + "_SONG_H\n#define " + guard + "_SONG_H\n";
    storage = "static ";
  } else {
    s += "extern const unsigned char " + name + "[];\nextern const unsigned " + name + "_size;\n";
  }
  s += storage + "const unsigned char " + name + "[] = {";
  char hex[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%02x", bytes[i]);
    s += (i % 16 == 0 ? "\n  " : " ") + std::string(hex) + (i + 1 < bytes.size() ? "," : "");
  }
  s += "\n};\n" + storage + "const unsigned " + name + "_size = " + std::to_string(bytes.size()) + "u;\n";
  if (header) s += "#endif\n";
  return s;
}

int exportCommand(int argc, char** argv) {
  std::string songPath, outPath, name;
  bool raw = false, nameGiven = false;
  SongSources sources;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string optionError;
    if (takeSourceOption(argc, argv, i, sources, optionError)) {
      if (!optionError.empty()) return fail(optionError);
      continue;
    }
    if (a == "--help" || a == "-h") {
      std::printf("%s\n", kUsage);
      return 0;
    }
    if (a == "-o" || a == "--name") {
      if (i + 1 >= argc) return fail(a + " needs a value\n" + kUsage);
      (a == "-o" ? outPath : name) = argv[++i];
      if (a == "--name") nameGiven = true;
    } else if (a == "--raw") {
      raw = true;
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option '" + a + "'\n" + kUsage);
    } else if (songPath.empty()) {
      songPath = a;
    } else {
      return fail("one song only ('" + a + "' is a second)\n" + kUsage);
    }
  }
  if (songPath.empty() || outPath.empty()) return fail(std::string("a song and -o OUT are needed\n") + kUsage);
  if (nameGiven && !isIdentifier(name))
    return fail("--name '" + name + "' is not a C identifier (letters, digits and '_', not starting with a digit)");
  if (!nameGiven) name = nameFrom(outPath);

  static LoadedSong song;
  std::string error;
  std::vector<std::string> warnings;
  const bool loaded = loadSongInput(songPath, sources, 44100, song, nullptr, warnings, error);
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!loaded) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (song.bytes.size() > kPayloadMaxImage)
    return fail(songPath + ": " + std::to_string(song.bytes.size()) + " bytes is more than a packed song holds (" +
                std::to_string(kPayloadMaxImage) + ")");

  std::vector<uint8_t> bytes = song.bytes;
  std::string summary = "the image, " + std::to_string(bytes.size()) + " bytes";
  if (!raw) {
    std::vector<uint8_t> packed;
    if (!lzmaEncode(song.bytes, packed)) return fail(songPath + ": the image could not be packed");
    bytes = payloadBuild(song.bytes, packed, "", "", false, 0);
    summary = "packed song, " + std::to_string(bytes.size()) + " bytes (the " + std::to_string(song.bytes.size()) +
              "-byte image packed to " + std::to_string(packed.size()) + ")";
  }
  const std::string ext = std::filesystem::path(outPath).extension().string();
  const bool source = ext == ".h" || ext == ".c";
  if (source) {
    const std::string what = std::filesystem::path(songPath).filename().string() + (raw ? ": the song image" : ": the packed song for playerInitPacked");
    const std::string text = cSource(bytes, name, what, ext == ".h");
    bytes.assign(text.begin(), text.end());
  }
  if (!writeWholeFile(outPath, bytes, error)) return fail(error);
  if (source)
    std::printf("%s: %s as '%s' and '%s_size'\n", outPath.c_str(), summary.c_str(), name.c_str(), name.c_str());
  else
    std::printf("%s: %s\n", outPath.c_str(), summary.c_str());
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("export", "export SONG -o OUT.h|OUT.c|OUT [--name NAME] [--raw]", exportCommand);
