// songtool build: a Standard MIDI File, patch text, settings and lyrics into a song image.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/command.h"
#include "toolkit/song_sources.h"
#include "toolkit/song_writer.h"

namespace {

int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool build: %s\n", msg.c_str());
  // Returning the exit status lets callers report and leave in one statement.
  return 1;
}

const CommandSpec kSpec{"build", "SONG.mid", 1, 1, "converts a Standard MIDI File and its sources into a song image",
                        withSourceOptions({{"-o", "SONG.img", "the image to write", true}}),
                        "--patches is needed. Kept: notes, programs, controllers 1 to 7 (or those the patch\n"
                        "text's controllers line maps), tempo and time signatures, pitch bend (which this\n"
                        "synthesizer does not play); the sustain pedal is folded into note lengths; every\n"
                        "other kind of event is dropped with a warning giving its count and channels."};

int cmdBuild(const CommandLine& args) {
  SongSources sources = songSourcesFrom(args);
  sources.midiPath = args.arguments()[0];
  const std::string outPath = args.value("-o");
  // Checked here so that the user is told which option is missing, rather than that an empty path
  // cannot be read.
  if (sources.patchPath.empty()) return fail("--patches P.txt is needed (--patches general for a General MIDI file)");

  BuiltSong built;
  std::vector<std::string> warnings;
  std::string error;
  const bool ok = buildSongFromSources(sources, built, warnings, error);
  // Printed before the result is examined, so a failed build still shows the warnings that led up
  // to it.
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!ok) return fail(error);
  try {
    // The output file is opened only after the image has been built and checked, so a failed build
    // leaves an existing file untouched.
    writeBinaryFile(outPath, built.image);
  } catch (const SongWriteError& e) {
    return fail(e.what());
  }
  // The note count includes note-offs, and the channels are those with at least one note entry.
  // The summary goes to stderr, like the warnings and errors.
  std::fprintf(stderr, "%s: %zu bytes, %zu note event%s on %d channel%s, %u ticks at %u per quarter\n",
               outPath.c_str(), built.image.size(), built.notes, built.notes == 1 ? "" : "s", built.channels,
               built.channels == 1 ? "" : "s", built.song.songLength, built.song.ticksPerQuarter);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, cmdBuild);
