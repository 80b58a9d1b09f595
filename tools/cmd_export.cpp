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

// Turns a song into something another program can link or load: the image or its packed payload,
// written as bytes or as C source. exportCommand settles the array's name, loads the song with its
// sources, chooses the bytes and, for a .h or .c output, has cSource replace them with text before
// the single write at the end. A name given by the user must pass isIdentifier, while one taken
// from the output file is made to fit by nameFrom.
bool isIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// OUT's file name without its extension, as a C identifier.
std::string nameFrom(const std::string& out) {
  // Each character that does not fit becomes '_', and a prefix covers an empty name or a leading
  // digit: out/my-song.h gives my_song, and 9th.c gives song_9th.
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
    // The guard comes from the array's name, so headers for differently named songs can be
    // included together, unless the names differ only in letter case. The name my_song gives
    // MY_SONG_SONG_H.
    std::string guard = name;
    for (char& c : guard) c = char(std::toupper(static_cast<unsigned char>(c)));
    s += "#ifndef " + guard + "_SONG_H\n#define " + guard + "_SONG_H\n";
    storage = "static ";
  } else {
    // In C++ a const at file scope is internal by default. Declaring both names extern first gives
    // the definitions below external linkage, so other sources can refer to them.
    s += "extern const unsigned char " + name + "[];\nextern const unsigned " + name + "_size;\n";
  }
  s += storage + "const unsigned char " + name + "[] = {";
  char hex[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%02x", bytes[i]);
    // A new line starts at bytes 0, 16, 32 and so on, and the last byte gets no comma.
    s += (i % 16 == 0 ? "\n  " : " ") + std::string(hex) + (i + 1 < bytes.size() ? "," : "");
  }
  s += "\n};\n" + storage + "const unsigned " + name + "_size = " + std::to_string(bytes.size()) + "u;\n";
  if (header) s += "#endif\n";
  return s;
}

const CommandSpec kSpec{
    "export", "SONG", 1, 1, "writes the song for a program that links the player library",
    withSourceOptions({{"-o", "OUT", "OUT.h or OUT.c: C source, an array and its size; any other name: the bytes", true},
                       {"--name", "NAME", "the array's name, a C identifier (default: OUT's file name)"},
                       {"--raw", nullptr, "the image itself, for playerInit, instead of the packed song"}}),
    "The packed song is the program's song block (see the README), for playerInitPacked; the array is\n"
    "NAME and its size NAME_size."};

int exportCommand(const CommandLine& args) {
  const std::string songPath = args.arguments()[0], outPath = args.value("-o");
  const bool raw = args.has("--raw");
  std::string name = args.value("--name");
  // An empty --name is refused here as well, since has() and not the value decides whether it was
  // given.
  if (args.has("--name") && !isIdentifier(name))
    return args.fail("--name '" + name + "' is not a C identifier (letters, digits and '_', not starting with a digit)");
  if (!args.has("--name")) name = nameFrom(outPath);

  static LoadedSong song;
  std::string error;
  std::vector<std::string> warnings;
  const bool loaded = loadSongInput(songPath, songSourcesFrom(args), 44100, song, nullptr, warnings, error);
  // Warnings are printed before the result is looked at, so they also appear when loading fails
  // and may help explain the error.
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!loaded) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // This applies to --raw too, although the image is then written unpacked.
  if (song.bytes.size() > kPayloadMaxImage)
    return args.fail(songPath + ": " + std::to_string(song.bytes.size()) + " bytes is more than a packed song holds (" +
                std::to_string(kPayloadMaxImage) + ")");

  std::vector<uint8_t> bytes = song.bytes;
  std::string summary = "the image, " + std::to_string(bytes.size()) + " bytes";
  if (!raw) {
    std::vector<uint8_t> packed;
    if (!lzmaEncode(song.bytes, packed)) return args.fail(songPath + ": the image could not be packed");
    // The same block a standalone program carries, here with empty text and caption and no fixed
    // seed.
    bytes = payloadBuild(song.bytes, packed, "", "", false, 0);
    summary = "packed song, " + std::to_string(bytes.size()) + " bytes (the " + std::to_string(song.bytes.size()) +
              "-byte image packed to " + std::to_string(packed.size()) + ")";
  }
  const std::string ext = std::filesystem::path(outPath).extension().string();
  // The comparison is exact, so OUT.H or OUT.hpp receives the plain bytes.
  const bool source = ext == ".h" || ext == ".c";
  if (source) {
    const std::string what = std::filesystem::path(songPath).filename().string() + (raw ? ": the song image" : ": the packed song for playerInitPacked");
    const std::string text = cSource(bytes, name, what, ext == ".h");
    // From here on bytes holds the source text. The summary was made earlier and so reports the
    // size of the song data, not of the written file.
    bytes.assign(text.begin(), text.end());
  }
  if (!writeWholeFile(outPath, bytes, error)) return args.fail(error);
  if (source)
    std::printf("%s: %s as '%s' and '%s_size'\n", outPath.c_str(), summary.c_str(), name.c_str(), name.c_str());
  else
    std::printf("%s: %s\n", outPath.c_str(), summary.c_str());
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, exportCommand);
