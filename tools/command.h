// songtool commands register themselves by name; main dispatches on the first argument.
#pragma once

using CommandFn = int (*)(int argc, char** argv);  // argv[0] is the command name

struct CommandRegistration {
  CommandRegistration(const char* name, const char* usage, CommandFn fn);
};

#define SONGTOOL_COMMAND(name, usage, fn) \
  static CommandRegistration registration_##fn(name, usage, fn)
