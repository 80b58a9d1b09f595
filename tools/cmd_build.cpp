// songtool build: a Standard MIDI File, patch text, settings and lyrics into a song image.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/command.h"
#include "toolkit/song_sources.h"
#include "toolkit/song_writer.h"

namespace {

int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool build: %s\n", msg.c_str());
  return 1;
}

int cmdBuild(int argc, char** argv) {
  SongSources sources;
  std::string outPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string error;
    if (takeSourceOption(argc, argv, i, sources, error)) {
      if (!error.empty()) return fail(error);
    } else if (a == "-o") {
      if (i + 1 >= argc) return fail("option -o needs a value");
      outPath = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option '" + a + "'");
    } else if (sources.midiPath.empty()) {
      sources.midiPath = a;
    } else {
      return fail("more than one MIDI file given ('" + sources.midiPath + "', '" + a + "')");
    }
  }
  if (sources.midiPath.empty() || sources.patchPath.empty() || outPath.empty())
    return fail("usage: songtool build SONG.mid --patches PATCHES.txt [--settings SETTINGS.txt] "
                "[--lyrics LYRICS.txt] [--default-patch NAME] -o SONG.img");

  BuiltSong built;
  std::vector<std::string> warnings;
  std::string error;
  const bool ok = buildSongFromSources(sources, built, warnings, error);
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!ok) return fail(error);
  try {
    writeBinaryFile(outPath, built.image);
  } catch (const SongWriteError& e) {
    return fail(e.what());
  }
  std::fprintf(stderr, "%s: %zu bytes, %zu note event%s on %d channel%s, %u ticks at %u per quarter\n",
               outPath.c_str(), built.image.size(), built.notes, built.notes == 1 ? "" : "s", built.channels,
               built.channels == 1 ? "" : "s", built.song.songLength, built.song.ticksPerQuarter);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("build",
                 "build SONG.mid --patches PATCHES.txt [--settings SETTINGS.txt] "
                 "[--lyrics LYRICS.txt] [--default-patch NAME] -o SONG.img",
                 cmdBuild);
