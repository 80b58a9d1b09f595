// songtool: build, inspect, render and play song images.
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "player/player.h"
#include "synth/render_widths.h"
#include "tools/command.h"
#include "toolkit/version.h"

namespace {
struct Command {
  const char* name;
  const char* usage;
  CommandFn fn;
};
Command gCommands[32];
int gCommandCount = 0;

void printUsage(FILE* out) {
  std::fprintf(out, "usage: songtool COMMAND ...\n       songtool --version\n");
  for (int i = 0; i < gCommandCount; ++i) std::fprintf(out, "  songtool %s\n", gCommands[i].usage);
}
}  // namespace

std::string laneWidthsText() {
  std::string text;
  for (int width : {1, 4, 8}) {
    if (renderBlockAtWidth(width) == nullptr) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(width);
  }
  return text;
}

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFn fn) {
  if (gCommandCount < 32) gCommands[gCommandCount++] = Command{name, usage, fn};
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
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("songtool %s (revision %s)\n", bwVersion(), bwRevision());
    return 0;
  }
  for (int i = 0; i < gCommandCount; ++i)
    if (std::strcmp(argv[1], gCommands[i].name) == 0) return gCommands[i].fn(argc - 1, argv + 1);
  std::fprintf(stderr, "songtool: unknown command '%s'\n", argv[1]);
  printUsage(stderr);
  return 1;
}
