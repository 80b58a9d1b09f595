// songtool patches: prints a song image's master settings and patch bank as patch text.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "toolkit/image_loader.h"
#include "toolkit/midi_convert.h"
#include "toolkit/patch_text.h"

namespace {

// Prints an image's settings and patch bank as text from which they can be rebuilt. cmdPatches
// picks the parts by option, gathers the text in one string and writes it at the end, so a bank
// that cannot be read leaves standard output empty. All failures go through fail, which supplies
// the exit code.
int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool patches: %s\n", msg.c_str());
  return 1;
}

// The drums line that rebuilding needs: channel 10 plays notes and all its programs agree.
int drumsProgramOf(const SongView& v) {
  const LaneView& notes = v.lanes[kDrumChannel][LaneNotes];
  const LaneView& programs = v.lanes[kDrumChannel][LanePrograms];
  if (notes.count == 0 || programs.count == 0) return -1;
  uint8_t value = 0;
  int common = -1;
  for (uint32_t i = 0; i < programs.count; ++i) {
    // The values lie behind three bytes per event and are stored as differences that wrap at 256.
    // Stored bytes 5, 0 mean programs 5, 5 and give 5; stored bytes 5, 251 mean 5, 0, which
    // disagree and give -1.
    value = uint8_t(value + programs.start[3 * programs.count + i]);
    if (common >= 0 && value != common) return -1;
    common = value;
  }
  return common;
}

const CommandSpec kSpec{"patches", "SONG.img", 1, 1,
                        "prints an image's master settings and patch bank back as patch text",
                        {{"--all", nullptr, "prints every parameter, not only those that differ from the defaults"},
                         {"--no-settings", nullptr, "leaves the settings block out"},
                         {"--settings-only", nullptr, "prints the settings block alone"}}};

int cmdPatches(const CommandLine& args) {
  const std::string path = args.arguments()[0];
  const bool all = args.has("--all"), settings = !args.has("--no-settings"), patches = !args.has("--settings-only");
  // Together the two options would leave nothing to print.
  if (!settings && !patches) return fail("--no-settings and --settings-only exclude each other");
  LoadedSong song;
  std::string error;
  if (!loadSongImage(path, song, error)) return fail(error);
  const SongView& v = song.view;
  std::string out;
  if (settings) {
    uint32_t size = readU32(v.settings - 4);
    out += printSettings(v.settings, size);
  }
  if (patches) {
    uint32_t size = readU32(v.patchBank - 4);
    std::vector<PatchDef> bank;
    if (!readPatchBank(v.patchBank, size, bank, error)) return fail(path + ": " + error);
    int drums = drumsProgramOf(v);
    // -1 means no common program, and the line is left out; program 0 is valid and printed.
    if (drums >= 0) {
      if (!out.empty()) out += '\n';
      out += "drums " + std::to_string(drums) + "\n";
    }
    for (const PatchDef& p : bank) {
      // A blank line goes between parts but not before the first, whichever parts were chosen.
      if (!out.empty()) out += '\n';
      out += printPatch(p, all);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, cmdPatches);
