// songtool: build, inspect, render and play song images.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "player/player.h"
#include "player/version.h"
#include "synth/render_widths.h"
#include "tools/command.h"

namespace {
// Commands are registered into one fixed table, and main looks up its first argument there, has
// the command's spec parse the rest and returns what the command's function returns. The table
// must be filled before main searches it, since main registers nothing itself.
struct Command {
  const CommandSpec* spec;
  CommandFn fn;
};
Command gCommands[32];
// Constant-initialized, so it is already 0 when a static constructor in another source file
// registers a command.
int gCommandCount = 0;

// The commands in the order a song goes through them; any other after them.
const char* const kOrder[] = {"build", "patches", "info", "events", "timing", "render", "report", "play", "sing",
                              "phonemes", "exe", "export"};

// Gives the index in kOrder, 0 for build up to 11 for export; an unlisted name gets 12 and so
// sorts last.
int rank(const char* name) {
  int i = 0;
  for (const char* n : kOrder) {
    if (std::strcmp(n, name) == 0) return i;
    ++i;
  }
  return i;
}

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: songtool COMMAND ARGUMENTS [OPTIONS]\n"
               "       songtool COMMAND --help   the command's options\n"
               "       songtool --version\n\ncommands:\n");
  // Same size as gCommands; the two limits must change together.
  const Command* sorted[32];
  for (int i = 0; i < gCommandCount; ++i) {
    int j = i;
    // Insertion sort: render (5), build (0), info (2) becomes build, info, render. The strict >
    // leaves commands of equal rank in registration order.
    for (; j > 0 && rank(sorted[j - 1]->spec->name) > rank(gCommands[i].spec->name); --j) sorted[j] = sorted[j - 1];
    sorted[j] = &gCommands[i];
  }
  for (int i = 0; i < gCommandCount; ++i) {
    const CommandSpec& s = *sorted[i]->spec;
    std::fprintf(out, "  songtool %s%s%s\n      %s\n", s.name, *s.arguments ? " " : "", s.arguments, s.summary);
  }
  std::fprintf(out,
               "\nSONG is a song image (.img), or a MIDI file given with --patches P.txt (and the other\n"
               "source options of build), built in memory as build builds it. --patches general names\n"
               "the General MIDI patch set that comes with songtool. BW_LANES=1, 4 or 8 renders every\n"
               "command at that lane width. See songtool(1) for the file formats.\n");
}

const Command* findCommand(const char* name) {
  for (int i = 0; i < gCommandCount; ++i)
    if (std::strcmp(name, gCommands[i].spec->name) == 0) return &gCommands[i];
  return nullptr;
}
}  // namespace

std::string laneWidthsText() {
  std::string text;
  for (int width : {1, 4, 8}) {
    // A null renderer means the width is unavailable here, so with only 1 and 4 the text is "1,
    // 4".
    if (renderBlockAtWidth(width) == nullptr) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(width);
  }
  return text;
}

// Only the spec's address is kept, so the spec must outlive the table.
CommandRegistration::CommandRegistration(const CommandSpec& spec, CommandFn fn) {
  if (gCommandCount < 32) gCommands[gCommandCount++] = Command{&spec, fn};
}

int main(int argc, char** argv) {
  // BW_LANES=1, 4 or 8 renders every command's engine at that lane width (for checks).
  if (const char* lanes = std::getenv("BW_LANES"); lanes != nullptr && *lanes != 0) {
    const int width = std::atoi(lanes);
    if (!playerSetLaneWidth(width)) {
      std::fprintf(stderr, "songtool: BW_LANES=%s: this build and processor render at lane widths %s\n", lanes,
                   laneWidthsText().c_str());
      return 1;
    }
  }
  if (argc < 2) {
    printUsage(stderr);
    return 1;
  }
  const std::string first = argv[1];
  // A bare help stops here, so argv[2] exists when the help branch below reads it.
  if (first == "--help" || first == "-h" || (first == "help" && argc == 2)) {
    printUsage(stdout);
    return 0;
  }
  if (first == "--version") {
    std::printf("songtool %s (revision %s)\n", bwVersion(), bwRevision());
    return 0;
  }
  // "songtool help CMD" is "songtool CMD --help".
  const bool helpFor = first == "help";
  const char* name = helpFor ? argv[2] : argv[1];
  const Command* command = findCommand(name);
  if (!command) {
    std::fprintf(stderr, "songtool: unknown command '%s' (songtool --help lists them)\n", name);
    return 1;
  }
  if (helpFor) {
    std::fputs(commandHelp(*command->spec).c_str(), stdout);
    return 0;
  }
  CommandLine args;
  int status = 0;
  // The shift puts the command name at index 0, where a program name usually stands. When parse
  // returns false, status is the exit code, 0 unless parse changed it.
  if (!args.parse(*command->spec, argc - 1, argv + 1, status)) return status;
  return command->fn(args);
}
