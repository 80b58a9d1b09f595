// Song images built in memory from their sources, shared by build, play, render and report.
#include "toolkit/song_sources.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "toolkit/file_read.h"
#include "toolkit/image_loader.h"
#include "toolkit/midi_convert.h"
#include "toolkit/midi_reader.h"

namespace {

// The directory of the running executable, or empty when the system does not say.
std::filesystem::path executableDir() {
#ifdef _WIN32
  char buf[4096];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  // A path that does not fit is cut off and reported as the full buffer size, so that result
  // counts as unknown.
  if (n == 0 || n >= sizeof buf) return {};
  return std::filesystem::path(std::string(buf, n)).parent_path();
#else
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path silently, so a completely filled buffer is treated as failure. It
  // adds no terminating zero either, which is why the string is built from the length.
  if (n <= 0 || size_t(n) >= sizeof buf) return {};
  return std::filesystem::path(std::string(buf, size_t(n))).parent_path();
#endif
}

// The General MIDI set, by its short name or as the file it names.
bool isGeneralSet(const std::string& value, const std::string& resolved) {
  if (value == "general") return true;
  std::string general, ignored;
  // Not finding the general set just means the value cannot name it, so the message is dropped.
  if (!resolvePatchPath("general", general, ignored)) return false;
  std::error_code ec;
  // Compares the files themselves, so another spelling of the path or a link still matches. With
  // the error code given, a failed comparison returns false instead of throwing.
  return std::filesystem::equivalent(general, resolved, ec);
}

}  // namespace

bool hasSourceOptions(const SongSources& s) {
  // Sustain is on by default, so it counts as an option when switched off. The MIDI path does not
  // count.
  return !s.patchPath.empty() || !s.settingsPath.empty() || !s.lyricsPath.empty() || !s.defaultPatch.empty() ||
         !s.channelMap.empty() || !s.sustain;
}

bool resolvePatchPath(const std::string& value, std::string& path, std::string& error) {
  // Other values pass through unchecked, the empty one included; a missing file shows up when it
  // is read.
  if (value != "general") {
    path = value;
    return true;
  }
  std::vector<std::filesystem::path> candidates;
  const std::filesystem::path exe = executableDir();
  // For /usr/local/bin/songtool, exe is /usr/local/bin, so this looks in
  // /usr/local/share/brackwater/general. The installed set is tried before the source tree.
  if (!exe.empty()) candidates.push_back(exe.parent_path() / "share" / "brackwater" / "general" / "patches.txt");
#ifdef BW_SOURCE_DIR
  candidates.push_back(std::filesystem::path(BW_SOURCE_DIR) / "songs" / "general" / "patches.txt");
#endif
  std::string looked;
  for (const std::filesystem::path& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) {
      path = c.lexically_normal().string();
      return true;
    }
    looked += (looked.empty() ? "" : ", ") + c.lexically_normal().string();
  }
  error = "general: the General MIDI patch set was not found (looked for " + looked + ")";
  return false;
}

bool buildSongFromSources(const SongSources& sources, BuiltSong& out, std::vector<std::string>& warnings,
                          std::string& error) {
  // Clears what an earlier build left, because the counts at the end are added to. On failure out
  // may be partly filled.
  out = BuiltSong{};
  const std::string& midiPath = sources.midiPath;
  std::string patchPath;
  if (!resolvePatchPath(sources.patchPath, patchPath, error)) return false;
  SongText& patches = out.patches;
  if (!readSongTextFile(patchPath, patches, error)) return false;
  // Settings come from the defaults, else from the patch text, else from a settings file. Giving
  // both of the last two is an error rather than a silent override.
  std::vector<uint8_t> settings = settingsDefaults();
  if (patches.hasSettings) settings = patches.settings;
  if (!sources.settingsPath.empty()) {
    SongText s;
    if (!readSongTextFile(sources.settingsPath, s, error)) return false;
    if (!s.hasSettings) {
      error = sources.settingsPath + ": holds no 'settings' block";
      return false;
    }
    if (!s.patches.empty()) {
      error = sources.settingsPath + ": a settings file must not hold patches";
      return false;
    }
    if (patches.hasSettings) {
      error = "settings given twice: in " + patchPath + " and in " + sources.settingsPath;
      return false;
    }
    settings = s.settings;
  }

  ConvertOptions convert;
  convert.drumsProgram = patches.drumsProgram;
  convert.sustain = sources.sustain;
  convert.hasLyrics = !sources.lyricsPath.empty();
  // Judged by the file as well as the short name, so giving the general set by its path converts
  // the song the same way.
  convert.moveSinging = isGeneralSet(sources.patchPath, patchPath);
  if (patches.hasControllers) {
    convert.controllersMapped = true;
    std::copy(patches.controllerTo, patches.controllerTo + 128, convert.controllerMap);
    std::copy(patches.controllerFlip, patches.controllerFlip + 128, convert.controllerFlip);
    std::copy(patches.controllerStart, patches.controllerStart + 8, convert.controllerStart);
  }
  if (!sources.channelMap.empty() && !parseChannelMap(sources.channelMap, convert.channelMap, error)) {
    error = "--channel-map " + sources.channelMap + ": " + error;
    return false;
  }

  MidiFile midi;
  if (!midiReadFile(midiPath, midi, error)) {
    // A song image where its MIDI file belongs: say so rather than what the MIDI reader missed.
    std::vector<uint8_t> bytes;
    std::string ignored;
    // Runs after the MIDI reader has failed, and just to choose a better message. If the file is
    // no valid image either, the reader's own error stands.
    if (readWholeFile(midiPath, bytes, ignored) && checkSongImage(bytes.data(), bytes.size(), midiPath, ignored))
      error = midiPath + ": a song image, not a MIDI file: --patches and the other source options apply to "
                         "MIDI files, and an image carries its patches already";
    return false;
  }
  // Added before conversion, so the reader's warnings come first and are kept even if a later step
  // fails.
  warnings.insert(warnings.end(), midi.warnings.begin(), midi.warnings.end());

  SongSource& song = out.song;
  // The order matters: assignPatchBank works on the song that midiToSong has filled, and is
  // skipped if the conversion failed.
  if (!midiToSong(midi, midiPath, convert, song, warnings, error) ||
      !assignPatchBank(song, patches, sources.defaultPatch, warnings, error))
    return false;
  song.masterSettings = settings;
  if (!sources.lyricsPath.empty() && !readLyricsFile(sources.lyricsPath, song.lyrics, error)) return false;

  try {
    out.image = songWrite(song);
  } catch (const SongWriteError& e) {
    error = midiPath + ": " + e.what();
    return false;
  }
  // The player trusts its image: refuse one it could not play. No image file exists, so the
  // message names the song it was made from, not offsets in it.
  if (!checkSongImage(out.image.data(), out.image.size(), "image", error)) {
    // Cuts the "image: " label passed above, and then a leading "offset N: ", so "image: offset
    // 40: reason" becomes "reason" after the MIDI path.
    std::string why = error.substr(error.find(": ") + 2);
    if (why.rfind("offset ", 0) == 0) why = why.substr(why.find(": ") + 2);
    error = midiPath + ": the converted song cannot be played: " + why;
    return false;
  }
  for (const ChannelSource& c : song.channels) {
    // Note-offs are entries of velocity 0 in the same list, so a note with its release counts as
    // two.
    out.notes += c.notes.size();
    out.channels += !c.notes.empty();
  }
  return true;
}

bool loadSongInput(const std::string& path, const SongSources& options, int32_t rate, LoadedSong& song,
                   BuiltSong* built, std::vector<std::string>& warnings, std::string& error) {
  if (!hasSourceOptions(options)) {
    if (loadSongImage(path, song, error, rate)) return true;
    // The loader failed, but the bytes it read may show a MIDI header. The size test comes first
    // because a shorter file has no four bytes to compare.
    if (song.bytes.size() >= 4 && std::equal(song.bytes.begin(), song.bytes.begin() + 4, "MThd"))
      error = path + ": a MIDI file, not a song image: name its instruments with --patches P.txt";
    return false;
  }
  // Some source option was given, but without patches there is nothing to build the instruments
  // from.
  if (options.patchPath.empty()) {
    error = "--settings, --lyrics and --default-patch need --patches";
    return false;
  }
  SongSources sources = options;
  sources.midiPath = path;
  BuiltSong local;
  // Callers that do not want the details pass null, and the build then goes into a local that ends
  // with this function.
  BuiltSong& b = built ? *built : local;
  if (!buildSongFromSources(sources, b, warnings, error)) return false;
  song.path = path;
  // Copied rather than moved, since the caller's built keeps its image. The view below is parsed
  // from song.bytes because b may be the local.
  song.bytes = b.image;
  // Built for 44100 Hz; a render at another rate needs its tempos to fit that rate too.
  if (!checkSongImage(song.bytes.data(), song.bytes.size(), path, error, rate)) return false;
  // Parsing comes after the check at the requested rate, so a song refused there never reaches
  // songParse.
  song.view = SongView{};
  songParse(song.view, song.bytes.data());
  return true;
}
