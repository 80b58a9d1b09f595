// songtool commands register themselves with their command line; main parses it (answering
// --help and refusing mistakes) and dispatches on the first argument.
#pragma once
#include <string>

#include "tools/options.h"

// The lane widths this build and processor render at, as "1, 4, 8".
std::string laneWidthsText();

using CommandFn = int (*)(const CommandLine& args);

struct CommandRegistration {
  CommandRegistration(const CommandSpec& spec, CommandFn fn);
};

#define SONGTOOL_COMMAND(spec, fn) static CommandRegistration registration_##fn(spec, fn)
