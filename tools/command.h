// songtool commands register themselves by name; main dispatches on the first argument.
#pragma once
#include <string>

// The lane widths this build and processor render at, as "1, 4, 8".
std::string laneWidthsText();

using CommandFn = int (*)(int argc, char** argv);  // argv[0] is the command name

struct CommandRegistration {
  CommandRegistration(const char* name, const char* usage, CommandFn fn);
};

#define SONGTOOL_COMMAND(name, usage, fn) \
  static CommandRegistration registration_##fn(name, usage, fn)
