// songtool patches: prints a song image's master settings and patch bank as patch text.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "toolkit/image_loader.h"
#include "toolkit/midi_convert.h"
#include "toolkit/patch_text.h"

namespace {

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
    value = uint8_t(value + programs.start[3 * programs.count + i]);
    if (common >= 0 && value != common) return -1;
    common = value;
  }
  return common;
}

int cmdPatches(int argc, char** argv) {
  std::string path;
  bool all = false, settings = true, patches = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--all") all = true;
    else if (a == "--no-settings") settings = false;
    else if (a == "--settings-only") patches = false;
    else if (!a.empty() && a[0] == '-') return fail("unknown option '" + a + "'");
    else if (path.empty()) path = a;
    else return fail("more than one image given");
  }
  if (!settings && !patches) return fail("--no-settings and --settings-only exclude each other");
  if (path.empty()) return fail("usage: songtool patches SONG.img [--all] [--no-settings | --settings-only]");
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
    if (drums >= 0) {
      if (!out.empty()) out += '\n';
      out += "drums " + std::to_string(drums) + "\n";
    }
    for (const PatchDef& p : bank) {
      if (!out.empty()) out += '\n';
      out += printPatch(p, all);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("patches", "patches SONG.img [--all] [--no-settings | --settings-only]", cmdPatches);
