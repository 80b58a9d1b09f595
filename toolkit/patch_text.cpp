// Patch and settings text: parameter names and defaults, the parser, the printer, bank bytes.
#include "toolkit/patch_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "synth/patch_layout.h"
#include "toolkit/file_read.h"

namespace {

// Converts patches and master settings between editable text, the SongText and PatchDef
// structures, and the bytes of a patch bank. parseSongText reads line by line, dispatches on the
// first word and remembers which block is open, so a parameter line belongs to the latest patch or
// settings line above it. The layout tables supply names, defaults and value names to parser and
// printers alike, and a parameter's index there is also its byte position. buildPatchBank lays
// records out behind an offset table, and readPatchBank recovers them from such bytes, though
// without their names.
bool equalsIgnoreCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Returns the table index, which callers use directly as the position in params or settings, or -1
// when no name matches. Case is ignored.
int findParam(const ParamLayout* table, int count, const std::string& name) {
  for (int i = 0; i < count; ++i)
    if (equalsIgnoreCase(name, table[i].name)) return i;
  return -1;
}

// Decimal integer with optional sign; false on anything else or on overflow.
bool parseInt(const std::string& s, long& value) {
  if (s.empty()) return false;
  size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Checking after each digit keeps v far from overflow however long the text is; magnitudes
    // above 100000 are refused.
    if (v > 100000) return false;
  }
  value = s[0] == '-' ? -v : v;
  return true;
}

std::string enumList(const ValueNames& e) {
  std::string s;
  for (int i = 0; i < e.count; ++i) s += (i ? ", " : "") + std::string(e.names[i]);
  return s;
}

// A parameter value: 0-128, a signed offset from the centre (+12 is 76), or a name. Bytes above
// 128 are refused here, where the line can be named; a song image may not carry them.
bool parseValue(const ParamLayout& info, const std::string& token, uint8_t& out, std::string& msg) {
  long v;
  if (parseInt(token, v)) {
    // Only an explicit sign makes the number an offset from 64: "+12" gives 76 and "-64" gives 0,
    // while "12" stays 12 and a plain "0" is 0, not the centre.
    if (token[0] == '+' || token[0] == '-') v += 64;
    if (v < 0 || v > 128) {
      msg = "value '" + token + "' of " + info.name + " is out of range (0 to 128, or -64 to +64)";
      return false;
    }
    out = uint8_t(v);
    return true;
  }
  if (info.values.count > 0) {
    for (int i = 0; i < info.values.count; ++i)
      if (equalsIgnoreCase(token, info.values.names[i])) {
        // The position in the name list is the stored byte. Numbers were tried first, so a name
        // made of digits would never be reached.
        out = uint8_t(i);
        return true;
      }
    msg = "unknown value '" + token + "' for " + info.name + " (a number or one of " +
          enumList(info.values) + ")";
    return false;
  }
  msg = "value of " + std::string(info.name) + " must be a number, not '" + token + "'";
  return false;
}

// Parameters centred on 64, which patch text writes as +N / -N (a transpose of +12 is 76).
bool centred(const char* name) {
  static const char* const kSuffixes[] = {"pan", "transpose", "detune", "balance", "sustainTime", "delay.mix",
                                          "delay.feedback", "comp.gain"};
  const size_t n = std::strlen(name);
  for (const char* suffix : kSuffixes) {
    const size_t k = std::strlen(suffix);
    // The suffix must be the whole name or follow a dot, so "a.pan" matches but "xpan" does not.
    // Testing n == k before the dot keeps the index from falling below zero.
    if (n >= k && std::strcmp(name + n - k, suffix) == 0 && (n == k || name[n - k - 1] == '.')) return true;
  }
  return false;
}

std::string valueText(const ParamLayout& info, uint8_t v) {
  // Names come first; a value past the end of the name list falls through to a plain number, which
  // parseValue also reads for values up to 128.
  if (v < info.values.count) return info.values.names[v];
  // Bytes above 128 (which an image may not carry but a damaged one can) stay plain.
  if (info.values.count == 0 && v <= 128 && centred(info.name)) {
    char buf[8];
    // The sign is printed even for the centre, because parseValue needs it: 64 becomes "+0", which
    // reads back as 64, whereas "0" would read back as 0.
    std::snprintf(buf, sizeof buf, "%+d", int(v) - 64);
    return buf;
  }
  return std::to_string(v);
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Drops a comment: '#' at the start of the line or after white space.
std::string stripComment(const std::string& line) {
  // A '#' inside a word is kept, so a patch may be called "F# Bass", but "Bass #2" loses
  // everything from the '#'.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

// "0-3,7" -> {0,1,2,3,7}
bool parsePrograms(const std::string& s, std::vector<int>& out, std::string& msg) {
  size_t pos = 0;
  // The comparison includes pos == s.size() so that a trailing comma yields an empty last item:
  // "0," is refused, not read as "0".
  while (pos <= s.size()) {
    size_t comma = s.find(',', pos);
    std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // The search starts at the second character, so a leading minus is not taken for a range dash;
    // the sign check below then refuses it.
    size_t dash = item.find('-', 1);
    long a, b;
    bool ok = dash == std::string::npos
                  ? parseInt(item, a) && (b = a, true)
                  : parseInt(item.substr(0, dash), a) && parseInt(item.substr(dash + 1), b);
    if (!ok || item[0] == '+' || item[0] == '-') {
      msg = "bad program list '" + s + "' (numbers 0 to 127, e.g. 0 or 0-7,12)";
      return false;
    }
    if (a < 0 || a > 127 || b < a || b > 127) {
      msg = "program range '" + item + "' outside 0 to 127";
      return false;
    }
    // Programs are appended in the order written, duplicates included; parseSongText reports
    // those.
    for (long p = a; p <= b; ++p) out.push_back(int(p));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

// Source names are tried before numbers, and a name's index is its stored byte. Unnamed sources
// can be given as an unsigned number up to 255.
bool parseModSource(const std::string& t, uint8_t& out) {
  for (int i = 0; i < kModSourceNameCount; ++i)
    if (equalsIgnoreCase(t, kModSourceNames[i])) {
      out = uint8_t(i);
      return true;
    }
  long v;
  if (parseInt(t, v) && t[0] != '+' && t[0] != '-' && v >= 0 && v <= 255) {
    out = uint8_t(v);
    return true;
  }
  return false;
}

}  // namespace

const char* patchParamName(int index) {
  return index >= 0 && index < kPatchParams ? kPatchLayout[index].name : "?";
}
const char* settingName(int index) {
  return index >= 0 && index < kMasterSettings ? kSettingsLayout[index].name : "?";
}

// Sets only the sound data; the patch's name, programs and line are left as they are.
void patchDefaults(PatchDef& patch) {
  for (int i = 0; i < kPatchParams; ++i) patch.params[i] = kPatchLayout[i].defaultValue;
  patch.voiceLimit = kDefaultVoiceLimit;
  patch.mods.clear();
}

std::vector<uint8_t> settingsDefaults() {
  std::vector<uint8_t> s(kMasterSettings);
  for (int i = 0; i < kMasterSettings; ++i) s[i] = kSettingsLayout[i].defaultValue;
  return s;
}

bool parseSongText(const std::string& text, const std::string& file, SongText& out,
                   std::string& error) {
  out = SongText{};
  out.file = file;
  // InPatch is set only after a patch has been added, so out.patches.back() exists whenever a
  // patch line is handled.
  enum { None, InSettings, InPatch } section = None;
  int settingsLine = 0, drumsLine = 0, controllersLine = 0;
  bool patchHasStatement = false;
  // Index in out.patches of the patch that claimed each program, -1 while free. It spans the whole
  // text, so two patches cannot share a program.
  int programOwner[128];
  std::fill(programOwner, programOwner + 128, -1);

  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& msg) {
    error = file + ":" + std::to_string(lineNo) + ": " + msg;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    std::string line = stripComment(raw);
    // Splitting at white space also removes the carriage return that getline leaves on lines
    // ending in CR LF.
    std::vector<std::string> t = tokens(line);
    if (t.empty()) continue;
    const std::string& key = t[0];

    // The four block and file-wide keywords are tested before the section, so they work anywhere.
    // 'drums' and 'controllers' leave section alone: parameter lines after them still belong to
    // the block that was open. Keywords must be lower case, while parameter names ignore case.
    if (key == "patch") {
      if (t.size() < 2) return fail("'patch' needs a program list, e.g. 'patch 0 Piano'");
      PatchDef p;
      patchDefaults(p);
      p.line = lineNo;
      std::string msg;
      if (!parsePrograms(t[1], p.programs, msg)) return fail(msg);
      for (int prog : p.programs) {
        // The new patch is not yet in the list, so size() is the index it will get; finding that
        // index here means the program occurs twice on this very line.
        if (programOwner[prog] == int(out.patches.size()))
          return fail("program " + std::to_string(prog) + " is listed twice in the program list '" + t[1] + "'");
        if (programOwner[prog] >= 0)
          return fail("program " + std::to_string(prog) + " already belongs to patch '" +
                      out.patches[size_t(programOwner[prog])].name + "' (line " +
                      std::to_string(out.patches[size_t(programOwner[prog])].line) + ")");
        programOwner[prog] = int(out.patches.size());
      }
      // The name is cut from the line itself, not joined from tokens, which keeps its inner
      // spacing: "patch 0-3 Grand  Piano" leaves "Grand  Piano" with both spaces.
      size_t at = line.find(t[1], line.find("patch") + 5) + t[1].size();
      p.name = trim(line.substr(at));
      // A successful parsePrograms has added at least one program, so programs[0] exists.
      if (p.name.empty()) p.name = "program " + std::to_string(p.programs[0]);
      for (const PatchDef& q : out.patches)
        if (q.name == p.name)
          return fail("a patch named '" + p.name + "' exists already (line " +
                      std::to_string(q.line) + ")");
      out.patches.push_back(p);
      section = InPatch;
      patchHasStatement = false;
      continue;
    }
    if (key == "settings") {
      if (t.size() != 1) return fail("'settings' takes nothing on its line");
      if (out.hasSettings)
        return fail("second settings block (the first is at line " + std::to_string(settingsLine) +
                    ")");
      out.hasSettings = true;
      // Starting from the defaults lets a block list only what differs. It also gives the vector
      // its kMasterSettings bytes, which the indexed writes below rely on.
      out.settings = settingsDefaults();
      settingsLine = lineNo;
      section = InSettings;
      continue;
    }
    if (key == "drums") {
      long v;
      // parseInt accepts signs, so they are refused separately; without a minus v cannot be
      // negative, and only the upper bound needs a test.
      if (t.size() != 2 || !parseInt(t[1], v) || t[1][0] == '+' || t[1][0] == '-' || v > 127)
        return fail("'drums' needs one program number 0 to 127");
      if (out.drumsProgram >= 0)
        return fail("drums program given twice (first at line " + std::to_string(drumsLine) + ")");
      out.drumsProgram = int(v);
      drumsLine = lineNo;
      continue;
    }
    if (key == "controllers") {
      if (out.hasControllers)
        return fail("controllers given twice (first at line " + std::to_string(controllersLine) + ")");
      if (t.size() < 2) return fail("'controllers' needs one or more FROM:TO, e.g. 'controllers 11:2 10:3=64'");
      for (size_t i = 1; i < t.size(); ++i) {
        // A copy, because the '~' is erased from it below while the error message still quotes the
        // original word.
        std::string item = t[i];
        // FROM:~TO stores 127 minus the value, for a patch that subtracts the controller.
        const size_t tilde = item.find(":~");
        const bool flip = tilde != std::string::npos;
        // Without the '~' both forms share one parse: "11:~2=100" becomes "11:2=100" with flip
        // set.
        if (flip) item.erase(tilde + 1, 1);
        const size_t colon = item.find(':'), eq = item.find('=');
        long from, to, start = -1;
        // The order of these tests matters: item[colon + 1] is looked at only after the number
        // there has parsed, so the character exists.
        const bool ok = colon != std::string::npos && parseInt(item.substr(0, colon), from) &&
                        parseInt(item.substr(colon + 1, eq == std::string::npos ? std::string::npos : eq - colon - 1), to) &&
                        (eq == std::string::npos || parseInt(item.substr(eq + 1), start)) && item[0] != '+' &&
                        item[0] != '-' && item[colon + 1] != '+' && item[colon + 1] != '-';
        // !ok comes first because from and to are unset when parsing failed. A start of -1 stands
        // for none given; a written "=-1" is caught by the sign test.
        if (!ok || from < 0 || from > 127 || to < 1 || to > 7 || start < -1 || start > 127 ||
            (eq != std::string::npos && (item[eq + 1] == '+' || item[eq + 1] == '-')))
          return fail("'" + t[i] + "' is not FROM:TO, FROM:~TO or FROM:TO=START (a MIDI controller 0 to 127 onto the "
                      "song's controller 1 to 7, ~ turning it upside down, starting at 0 to 127)");
        // 0 marks an unmapped controller, which works because targets begin at 1.
        if (out.controllerTo[from] != 0) return fail("controller " + std::to_string(from) + " is mapped twice");
        // Each target takes one source only, since controllerStart is indexed by target and holds
        // a single value.
        for (int f = 0; f < 128; ++f)
          if (out.controllerTo[f] == to)
            return fail("controllers " + std::to_string(f) + " and " + std::to_string(from) + " both map onto " +
                        std::to_string(to));
        out.controllerTo[from] = uint8_t(to);
        out.controllerFlip[from] = flip;
        // The start is stored as the song will see it, already turned over when flip is set:
        // "11:~2=100" stores 27 for controller 2. printControllers undoes this.
        out.controllerStart[to] = flip && start >= 0 ? 127 - int(start) : int(start);
      }
      out.hasControllers = true;
      controllersLine = lineNo;
      continue;
    }
    if (section == None)
      return fail("expected 'patch', 'settings', 'drums' or 'controllers', not '" + key + "'");

    if (section == InSettings) {
      if (key == "extra") {
        if (t.size() < 2) return fail("'extra' needs one or more byte values");
        // Bytes are appended behind the named settings, so the order of 'extra' lines fixes their
        // positions, and several lines add up.
        for (size_t i = 1; i < t.size(); ++i) {
          long v;
          if (!parseInt(t[i], v) || t[i][0] == '+' || t[i][0] == '-' || v > 255)
            return fail("extra byte '" + t[i] + "' is not a number 0 to 255");
          out.settings.push_back(uint8_t(v));
        }
        continue;
      }
      int idx = findParam(kSettingsLayout, kMasterSettings, key);
      if (idx < 0) {
        // The other table is searched only to give a more helpful message for a line in the wrong
        // block.
        if (findParam(kPatchLayout, kPatchParams, key) >= 0)
          return fail("'" + key + "' is a patch parameter; this line is inside the settings block");
        return fail("unknown setting '" + key + "'");
      }
      if (t.size() != 2) return fail(std::string(kSettingsLayout[idx].name) + " takes one value");
      std::string msg;
      if (!parseValue(kSettingsLayout[idx], t[1], out.settings[size_t(idx)], msg)) return fail(msg);
      continue;
    }

    PatchDef& p = out.patches.back();
    if (key == "like") {
      // 'like' overwrites every parameter, the voice limit and the modulation list, so settings
      // made before it would be lost.
      if (patchHasStatement) return fail("'like' must come first in a patch");
      std::string name = trim(line.substr(line.find("like") + 4));
      const PatchDef* base = nullptr;
      // The bound leaves out the last entry, which is the patch being defined, so a patch can copy
      // only from earlier ones and never from itself.
      for (size_t i = 0; i + 1 < out.patches.size(); ++i)
        if (out.patches[i].name == name) base = &out.patches[i];
      if (!base) return fail("no patch named '" + name + "' before this one");
      std::copy(base->params, base->params + kPatchParams, p.params);
      p.voiceLimit = base->voiceLimit;
      // Later 'mod' lines add to these copied entries; 'mod clear' empties the list first.
      // Programs and name are not copied.
      p.mods = base->mods;
      patchHasStatement = true;
      continue;
    }
    patchHasStatement = true;
    if (key == "voices") {
      long v;
      if (t.size() != 2 || !parseInt(t[1], v) || t[1][0] == '+' || t[1][0] == '-' || v < 1 || v > 64)
        return fail("'voices' needs one number 1 to 64");
      p.voiceLimit = uint8_t(v);
      continue;
    }
    if (key == "mod") {
      if (t.size() == 2 && t[1] == "clear") {
        p.mods.clear();
        continue;
      }
      if (t.size() != 4) return fail("expected 'mod SOURCE DESTINATION AMOUNT' or 'mod clear'");
      ModEntryText m;
      if (!parseModSource(t[1], m.source))
        return fail("unknown modulation source '" + t[1] +
                    "' (velocity, cc1 to cc7, env1, env2, lfo1, lfo2, key, or 0 to 255)");
      // A parameter name gives its index as the destination; a plain number up to 255 reaches
      // destinations that have no name.
      int dest = findParam(kPatchLayout, kPatchParams, t[2]);
      long v;
      if (dest < 0) {
        if (!parseInt(t[2], v) || t[2][0] == '+' || t[2][0] == '-' || v > 255)
          return fail("unknown modulation destination '" + t[2] + "' (a parameter name or 0 to 255)");
        dest = int(v);
      }
      m.destination = uint8_t(dest);
      if (!parseInt(t[3], v) || v < -64 || v > 191)
        return fail("modulation amount '" + t[3] + "' must be -64 to +63");
      // Amounts are stored with 64 as zero: -64 becomes 0 and +12 becomes 76.
      m.amount = uint8_t(v + 64);
      // The bank record holds the number of entries in a single byte, so 255 is the most it can
      // express.
      if (p.mods.size() >= 255) return fail("more than 255 modulation entries");
      p.mods.push_back(m);
      continue;
    }
    int idx = findParam(kPatchLayout, kPatchParams, key);
    if (idx < 0) {
      if (findParam(kSettingsLayout, kMasterSettings, key) >= 0)
        return fail("'" + key + "' is a master setting; this line is inside patch '" + p.name + "'");
      return fail("unknown patch parameter '" + key + "'");
    }
    if (t.size() != 2) return fail(std::string(kPatchLayout[idx].name) + " takes one value");
    std::string msg;
    if (!parseValue(kPatchLayout[idx], t[1], p.params[idx], msg)) return fail(msg);
  }
  // Checked once after all 'extra' lines. The message is built by hand because fail would name the
  // last line read, not the settings block.
  if (out.settings.size() > 16384) {
    error = file + ":" + std::to_string(settingsLine) + ": settings block exceeds 16384 bytes";
    return false;
  }
  return true;
}

// The path doubles as the file name in parse errors.
bool readSongTextFile(const std::string& path, SongText& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes, error)) return false;
  return parseSongText(std::string(bytes.begin(), bytes.end()), path, out, error);
}

// Works on a sorted copy, so the caller's order is untouched, and folds runs into ranges: {7, 0,
// 1, 2} prints as "0-2,7".
std::string printProgramList(const std::vector<int>& programs) {
  std::vector<int> p = programs;
  std::sort(p.begin(), p.end());
  std::string s;
  for (size_t i = 0; i < p.size();) {
    // j ends on the last program of the run that starts at i; the next run begins right after it.
    size_t j = i;
    while (j + 1 < p.size() && p[j + 1] == p[j] + 1) ++j;
    if (!s.empty()) s += ",";
    s += std::to_string(p[i]);
    if (j > i) {
      s += '-';
      s += std::to_string(p[j]);
    }
    i = j + 1;
  }
  return s;
}

namespace {
void appendLine(std::string& s, const std::string& name, const std::string& value) {
  // snprintf cuts anything longer than the buffer. The longest 'extra' line, 16 values of three
  // digits with spaces, takes 63 characters and fits.
  char buf[160];
  std::snprintf(buf, sizeof buf, "  %-20s %s\n", name.c_str(), value.c_str());
  s += buf;
}
}  // namespace

// Writes the mapping as one 'controllers' line that parseSongText reads back, or an empty string
// when nothing is mapped. Targets outside 1 to 7 are skipped, which covers the 0 of unmapped
// controllers and keeps the index into start in range.
std::string printControllers(const uint8_t (&to)[128], const bool (&flip)[128], const int (&start)[8]) {
  std::string out;
  for (int from = 0; from < 128; ++from) {
    const int k = to[from];
    if (k < 1 || k > 7) continue;
    out.append(out.empty() ? "controllers " : " ");
    out.append(std::to_string(from));
    out.append(flip[from] ? ":~" : ":");
    out.append(std::to_string(k));
    if (start[k] >= 0) {
      out.push_back('=');
      // Turns a flipped start back to the value as written: a stored 27 prints as 100.
      out.append(std::to_string(flip[from] ? 127 - start[k] : start[k]));
    }
  }
  if (!out.empty()) out.push_back('\n');
  return out;
}

// Lists each named setting, defaults included. When the block is shorter than the table, the
// absent bytes print as value 0; bytes beyond the table go onto 'extra' lines, 16 to a line.
std::string printSettings(const uint8_t* bytes, size_t size) {
  std::string s = "settings\n";
  for (int i = 0; i < kMasterSettings; ++i)
    appendLine(s, kSettingsLayout[i].name, valueText(kSettingsLayout[i], size_t(i) < size ? bytes[i] : 0));
  if (size > size_t(kMasterSettings)) {
    for (size_t i = kMasterSettings; i < size; i += 16) {
      std::string v;
      for (size_t j = i; j < size && j < i + 16; ++j) {
        if (j > i) v += ' ';
        v += std::to_string(bytes[j]);
      }
      appendLine(s, "extra", v);
    }
  }
  return s;
}

std::string patchValueText(const ParamLayout& info, uint8_t value) { return valueText(info, value); }

// With all false, only values that differ from the defaults are printed; reading the text back
// restores the rest, as a new patch starts from patchDefaults. Modulation entries are printed in
// either case.
std::string printPatch(const PatchDef& patch, bool all) {
  std::string s = "patch " + printProgramList(patch.programs) + " " + patch.name + "\n";
  for (int i = 0; i < kPatchParams; ++i)
    if (all || patch.params[i] != kPatchLayout[i].defaultValue)
      appendLine(s, kPatchLayout[i].name, valueText(kPatchLayout[i], patch.params[i]));
  if (all || patch.voiceLimit != kDefaultVoiceLimit)
    appendLine(s, "voices", std::to_string(patch.voiceLimit));
  for (const ModEntryText& m : patch.mods) {
    // Sources and destinations without a name print as numbers, a form that the 'mod' line accepts
    // too.
    std::string src = m.source < kModSourceNameCount ? kModSourceNames[m.source] : std::to_string(m.source);
    std::string dst = m.destination < kPatchParams ? kPatchLayout[m.destination].name
                                                       : std::to_string(m.destination);
    int a = int(m.amount) - 64;
    char buf[160];
    std::snprintf(buf, sizeof buf, "  mod %-8s %-20s %+d\n", src.c_str(), dst.c_str(), a);
    s += buf;
  }
  return s;
}

// Record layout: the parameter bytes, the voice limit, the entry count, then three bytes per
// entry. An entry is source, amount, destination here, while the text puts the destination before
// the amount. readPatchBank reads the same layout at fixed offsets, so both must change together.
std::vector<uint8_t> patchRecordBytes(const PatchDef& patch) {
  std::vector<uint8_t> b(patch.params, patch.params + kPatchParams);
  b.push_back(patch.voiceLimit);
  // The count fits only up to 255 entries, a limit the parser enforces; a PatchDef built elsewhere
  // must keep to it.
  b.push_back(uint8_t(patch.mods.size()));
  for (const ModEntryText& m : patch.mods) {
    b.push_back(m.source);
    b.push_back(m.amount);
    b.push_back(m.destination);
  }
  return b;
}

// tableRecord holds, for each program, an index into records, and each index must be valid.
// Programs may share a record: two programs on one patch give an 8-byte table whose entries both
// hold offset 8.
std::vector<uint8_t> buildPatchBank(const std::vector<const PatchDef*>& records,
                                    const std::vector<int>& tableRecord) {
  // The table's space is reserved before any record is added, so bank.size() is directly each
  // record's offset from the start of the bank.
  std::vector<uint8_t> bank(tableRecord.size() * 4);
  std::vector<uint32_t> offsets;
  for (const PatchDef* p : records) {
    offsets.push_back(uint32_t(bank.size()));
    std::vector<uint8_t> r = patchRecordBytes(*p);
    bank.insert(bank.end(), r.begin(), r.end());
  }
  for (size_t i = 0; i < tableRecord.size(); ++i) {
    uint32_t o = offsets[size_t(tableRecord[i])];
    // Offsets are stored low byte first, the order in which readPatchBank assembles them.
    for (int k = 0; k < 4; ++k) bank[i * 4 + size_t(k)] = uint8_t(o >> (8 * k));
  }
  return bank;
}

bool readPatchBank(const uint8_t* bank, size_t size, std::vector<PatchDef>& out,
                   std::string& error) {
  out.clear();
  auto u32 = [&](size_t at) {
    return uint32_t(bank[at]) | uint32_t(bank[at + 1]) << 8 | uint32_t(bank[at + 2]) << 16 |
           uint32_t(bank[at + 3]) << 24;
  };
  if (size < 4) {
    error = "patch bank of " + std::to_string(size) + " bytes holds no offset table";
    return false;
  }
  // The table ends where the first record begins.
  uint64_t lowest = u32(0);
  size_t count = 1;
  // The table's length is not stored, so it is inferred: entries are taken as long as the next one
  // would still end at or before the lowest offset seen. With offsets 8 and 98, the second entry
  // ends at 8 and is taken; a third would end at 12 and is not.
  while (uint64_t(count + 1) * 4 <= lowest) {
    if ((count + 1) * 4 > size) {
      error = "patch bank offset table runs past the end of the bank (" + std::to_string(size) +
              " bytes)";
      return false;
    }
    lowest = std::min<uint64_t>(lowest, u32(count * 4));
    ++count;
  }
  // A later entry can point below entries already counted. With offsets 12 and 4, two are counted,
  // but a record at 4 leaves room for one, so count drops to 1.
  count = std::min<size_t>(count, size_t(lowest / 4));
  if (count == 0) {
    error = "patch bank offset " + std::to_string(lowest) + " points into the offset table";
    return false;
  }
  if (count > 128) count = 128;  // programs are MIDI data bytes
  std::vector<uint32_t> offsets(count);
  for (size_t p = 0; p < count; ++p) offsets[p] = u32(p * 4);
  // Programs that share an offset become one PatchDef. Sorting means that out follows the order of
  // records in the bank, not program order.
  std::vector<uint32_t> distinct = offsets;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (uint32_t o : distinct) {
    PatchDef d;
    // 90 is the fixed part of a record, and the first test must pass before the entry count at
    // offset 89 may be read. Two entries make 90 + 6 = 96 bytes. The sums are done in 64 bits so
    // that a huge offset cannot wrap. On failure, out keeps the records decoded so far.
    if (uint64_t(o) + 90 > size || uint64_t(o) + 90 + 3 * uint64_t(bank[o + 89]) > size) {
      error = "patch at bank offset " + std::to_string(o) + " runs past the end of the bank (" +
              std::to_string(size) + " bytes)";
      return false;
    }
    std::copy(bank + o, bank + o + kPatchParams, d.params);
    d.voiceLimit = bank[o + 88];
    for (int i = 0; i < bank[o + 89]; ++i)
      d.mods.push_back({bank[o + 90 + 3 * i], bank[o + 91 + 3 * i], bank[o + 92 + 3 * i]});
    // Each distinct offset came from at least one table entry, so programs is never empty and
    // programs[0] below exists.
    for (size_t p = 0; p < count; ++p)
      if (offsets[p] == o) d.programs.push_back(int(p));
    // The bank stores no names, so the lowest program number using the record supplies one.
    d.name = "program " + std::to_string(d.programs[0]);
    out.push_back(d);
  }
  return true;
}
