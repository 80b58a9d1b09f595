// The shared command-line parser of songtool's commands and the help it prints.
#include "tools/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Parses a command line against a CommandSpec and prints help and usage from that same spec, so
// the options accepted and the options shown can't drift apart. parse() sorts the words into
// values_ and arguments_ as plain text; numbers are converted and checked when a command asks
// through integer() or number(). Mistakes go to stderr with status 1, requested help to stdout
// with status 0.
constexpr size_t kLineWidth = 100;

// Stands in no command's spec: commandHelp adds it to the list, and parse looks for it before
// other options.
const OptionSpec kHelpOption{"--help", nullptr, "prints this help (also -h)"};

std::string optionText(const OptionSpec& o) {
  std::string s = o.name;
  if (o.value) s += std::string(" ") + o.value;
  return s;
}

// Names must match whole, so abbreviations are unknown options. The result points into
// spec.options and lives as long as that does.
const OptionSpec* findOption(const CommandSpec& spec, const std::string& name) {
  for (const OptionSpec& o : spec.options)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

std::vector<OptionSpec> withSourceOptions(std::vector<OptionSpec> more) {
  std::vector<OptionSpec> options{
      {"--patches", "P.txt", "a MIDI file's instruments, as patch text ('general': the General MIDI set)"},
      {"--settings", "S.txt", "master settings (a settings block), when the patch text has none"},
      {"--lyrics", "L.txt", "lyrics sung on channel 16, one per line"},
      {"--default-patch", "NAME", "the patch that stands in for programs the patch text lacks"},
      {"--channel-map", "MAP", "moves MIDI channels, FROM:TO[,FROM:TO...] (16:5 moves channel 16 to 5)"},
      {"--no-sustain", nullptr, "notes as written: the sustain pedal is not folded into their lengths"},
  };
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// --no-sustain is turned round here: sustain is true unless the flag is given.
SongSources songSourcesFrom(const CommandLine& args) {
  SongSources s;
  s.patchPath = args.value("--patches");
  s.settingsPath = args.value("--settings");
  s.lyricsPath = args.value("--lyrics");
  s.defaultPatch = args.value("--default-patch");
  s.channelMap = args.value("--channel-map");
  s.sustain = !args.has("--no-sustain");
  return s;
}

std::string usageLine(const CommandSpec& spec) {
  std::string head = std::string("usage: songtool ") + spec.name;
  if (spec.arguments && *spec.arguments) head += std::string(" ") + spec.arguments;
  std::string out, line = head;
  // Aligns wrapped options under the first argument: for 'render' that is 16 + 6 + 1 = 23 spaces.
  const std::string indent(std::strlen("usage: songtool ") + std::strlen(spec.name) + 1, ' ');
  for (const OptionSpec& o : spec.options) {
    std::string item = optionText(o);
    if (!o.required) item.insert(item.begin(), '['), item.push_back(']');
    // An item moves to the next line whole and is never split, so one that is too long by itself
    // runs past the width.
    if (line.size() + 1 + item.size() > kLineWidth && line.size() > indent.size()) {
      out += line + "\n";
      line = indent + item;
    } else {
      line += " " + item;
    }
  }
  return out + line;
}

std::string commandHelp(const CommandSpec& spec) {
  std::string s = usageLine(spec) + "\n\n" + spec.summary + "\n";
  std::vector<const OptionSpec*> options;
  for (const OptionSpec& o : spec.options) options.push_back(&o);
  options.push_back(&kHelpOption);
  // The widest option is measured first, --help included, so each help text starts two spaces
  // after it and the padding below can't go negative.
  size_t width = 0;
  for (const OptionSpec* o : options) width = std::max(width, optionText(*o).size());
  s += "\noptions:\n";
  for (const OptionSpec* o : options) {
    std::string t = optionText(*o);
    s += "  " + t + std::string(width + 2 - t.size(), ' ') + o->help + "\n";
  }
  if (spec.notes) s += std::string("\n") + spec.notes + "\n";
  return s;
}

// True means the command can run. False means it is over, with status 0 after help and 1 after a
// mistake; on success status is left alone. The spec must outlive this object, because fail()
// reads the name through spec_.
bool CommandLine::parse(const CommandSpec& spec, int argc, char** argv, int& status) {
  spec_ = &spec;
  values_.clear();
  arguments_.clear();
  auto mistake = [&](const std::string& message) {
    std::fprintf(stderr, "songtool %s: %s\n%s\n", spec.name, message.c_str(), usageLine(spec).c_str());
    status = 1;
    return false;
  };
  // --help wins wherever it stands, also beside a mistake.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(commandHelp(spec).c_str(), stdout);
      status = 0;
      return false;
    }
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An empty word and a lone '-' count as arguments, as does whatever follows '--'.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      arguments_.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string inlineValue;
    bool hasInline = false;
    // Splits at the first '=', so later ones stay in the value. This holds for names with two
    // dashes: '-o=x' is looked up whole and not found.
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = a.substr(eq + 1);
      a = a.substr(0, eq);
      hasInline = true;
    }
    const OptionSpec* o = findOption(spec, a);
    if (!o) return mistake("unknown option '" + a + "'");
    if (values_.count(o->name)) return mistake(std::string(o->name) + " is given twice");
    if (!o->value) {
      if (hasInline) return mistake(std::string(o->name) + " takes no value");
      values_[o->name] = "";
    } else if (hasInline) {
      values_[o->name] = inlineValue;
    } else if (i + 1 < argc) {
      // The next word is taken as it is, even when it starts with a dash, so a value such as -5
      // can follow its option.
      values_[o->name] = argv[++i];
    } else {
      return mistake(std::string(o->name) + " needs a value (" + o->value + ")");
    }
  }
  for (const OptionSpec& o : spec.options)
    if (o.required && !values_.count(o.name)) return mistake(std::string(o.name) + " " + o.value + " is needed");
  if (int(arguments_.size()) < spec.minArguments) return mistake(std::string("needs ") + spec.arguments);
  if (int(arguments_.size()) > spec.maxArguments)
    return mistake("unexpected argument '" + arguments_[size_t(spec.maxArguments)] + "'");
  return true;
}

// A flag that was given yields an empty text, not the fallback.
std::string CommandLine::value(const char* option, const std::string& fallback) const {
  auto it = values_.find(option);
  return it == values_.end() ? fallback : it->second;
}

bool CommandLine::integer(const char* option, long long low, long long high, long long& out,
                          const char* what) const {
  auto it = values_.find(option);
  // An absent option is no mistake: out keeps the caller's default, which isn't held against the
  // range.
  if (it == values_.end()) return true;
  const char* text = it->second.c_str();
  char* end = nullptr;
  // strtoll reports overflow through errno but never clears it, so an old error would otherwise
  // refuse a good number. *end catches trailing text: '12x' and '0x10' are refused.
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (!*text || *end || errno || v < low || v > high) {
    fail(std::string(option) + " takes " + what + ", not '" + it->second + "'");
    return false;
  }
  out = v;
  return true;
}

bool CommandLine::number(const char* option, double low, double high, double& out, const char* what) const {
  auto it = values_.find(option);
  if (it == values_.end()) return true;
  const char* text = it->second.c_str();
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // !(v >= low) also refuses 'nan', which v < low would let through; a number too large for a
  // double becomes infinity and fails v > high.
  if (!*text || *end || !(v >= low) || v > high) {
    fail(std::string(option) + " takes " + what + ", not '" + it->second + "'");
    return false;
  }
  out = v;
  return true;
}

// Returns 1, so a command can print and leave with 'return args.fail(...)'.
int CommandLine::fail(const std::string& message) const {
  std::fprintf(stderr, "songtool %s: %s\n", spec_ ? spec_->name : "", message.c_str());
  return 1;
}
