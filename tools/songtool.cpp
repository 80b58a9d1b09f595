// songtool: build, inspect, render and play song images.
#include <cstdio>
#include <cstring>
#include "tools/command.h"

namespace {
struct Command {
  const char* name;
  const char* usage;
  CommandFn fn;
};
Command gCommands[32];
int gCommandCount = 0;

void printUsage(FILE* out) {
  std::fprintf(out, "usage: songtool COMMAND ...\n");
  for (int i = 0; i < gCommandCount; ++i) std::fprintf(out, "  songtool %s\n", gCommands[i].usage);
}
}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage, CommandFn fn) {
  if (gCommandCount < 32) gCommands[gCommandCount++] = Command{name, usage, fn};
}

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  for (int i = 0; i < gCommandCount; ++i)
    if (std::strcmp(argv[1], gCommands[i].name) == 0) return gCommands[i].fn(argc - 1, argv + 1);
  std::fprintf(stderr, "songtool: unknown command '%s'\n", argv[1]);
  printUsage(stderr);
  return 1;
}
