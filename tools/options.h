// The command line of a songtool command: one parser for every command, so that each answers
// --help, refuses unknown and repeated options with its usage line, and names a bad value.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "toolkit/song_sources.h"

struct OptionSpec {
  const char* name;   // "--rate" or "-o"
  const char* value;  // the value's placeholder ("HZ"), or nullptr for a flag
  const char* help;   // one line for `songtool CMD --help`
  bool required = false;
};

struct CommandSpec {
  const char* name;       // "render"
  const char* arguments;  // "SONG OUT.wav", as the usage line shows them
  int minArguments;
  int maxArguments;
  const char* summary;  // one line for `songtool --help`
  std::vector<OptionSpec> options;
  const char* notes = nullptr;  // a paragraph after the options, or nullptr
};

// The options naming a song's sources (a MIDI file's patches, settings, lyrics and how it is
// converted), which every command that takes SONG accepts; `more` follows them.
std::vector<OptionSpec> withSourceOptions(std::vector<OptionSpec> more);

class CommandLine;
// The sources those options name (the MIDI file itself is an argument, not among them).
SongSources songSourcesFrom(const CommandLine& args);

// "usage: songtool render SONG OUT.wav [--rate HZ] ...", wrapped to fit a terminal.
std::string usageLine(const CommandSpec& spec);
// The whole help of a command: usage, summary, options, notes.
std::string commandHelp(const CommandSpec& spec);

class CommandLine {
 public:
  // Reads argv (argv[0] is the command's name). Returns false when the command is to end at
  // once with `status`: 0 after --help (printed on stdout), 1 after a mistake (an unknown or
  // repeated option, a missing value or argument; the message and the usage line on stderr).
  // "--" ends the options; "--name=value" is "--name value".
  bool parse(const CommandSpec& spec, int argc, char** argv, int& status);

  const std::vector<std::string>& arguments() const { return arguments_; }
  bool has(const char* option) const { return values_.count(option) != 0; }
  // The option's value, or fallback when it was not given.
  std::string value(const char* option, const std::string& fallback = "") const;

  // Typed values, left unchanged when the option was not given. On a bad value they print
  // "songtool CMD: --rate takes WHAT, not 'VALUE'" and return false.
  bool integer(const char* option, long long low, long long high, long long& out, const char* what) const;
  bool number(const char* option, double low, double high, double& out, const char* what) const;

  // Prints "songtool CMD: message" on stderr and returns 1, the command's exit status.
  int fail(const std::string& message) const;

 private:
  const CommandSpec* spec_ = nullptr;
  std::map<std::string, std::string> values_;
  std::vector<std::string> arguments_;
};
