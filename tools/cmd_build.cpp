// songtool build: a Standard MIDI File, patch text, settings and lyrics into a song image.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/command.h"
#include "tools/lib/image_loader.h"
#include "tools/lib/midi_convert.h"
#include "tools/lib/midi_reader.h"
#include "tools/lib/patch_text.h"
#include "tools/lib/song_writer.h"

namespace {

int fail(const std::string& msg) {
  std::fprintf(stderr, "songtool build: %s\n", msg.c_str());
  return 1;
}

int cmdBuild(int argc, char** argv) {
  std::string midiPath, patchPath, settingsPath, lyricsPath, defaultPatch, outPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& dst) {
      if (i + 1 >= argc) return false;
      dst = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--patches") ok = value(patchPath);
    else if (a == "--settings") ok = value(settingsPath);
    else if (a == "--lyrics") ok = value(lyricsPath);
    else if (a == "--default-patch") ok = value(defaultPatch);
    else if (a == "-o") ok = value(outPath);
    else if (!a.empty() && a[0] == '-') return fail("unknown option '" + a + "'");
    else if (midiPath.empty()) midiPath = a;
    else return fail("more than one MIDI file given ('" + midiPath + "', '" + a + "')");
    if (!ok) return fail("option " + a + " needs a value");
  }
  if (midiPath.empty() || patchPath.empty() || outPath.empty())
    return fail("usage: songtool build SONG.mid --patches PATCHES.txt [--settings SETTINGS.txt] "
                "[--lyrics LYRICS.txt] [--default-patch NAME] -o SONG.img");

  std::string error;
  SongText patches;
  if (!readSongTextFile(patchPath, patches, error)) return fail(error);
  std::vector<uint8_t> settings = settingsDefaults();
  if (patches.hasSettings) settings = patches.settings;
  if (!settingsPath.empty()) {
    SongText s;
    if (!readSongTextFile(settingsPath, s, error)) return fail(error);
    if (!s.hasSettings) return fail(settingsPath + ": holds no 'settings' block");
    if (!s.patches.empty()) return fail(settingsPath + ": a settings file must not hold patches");
    if (patches.hasSettings)
      return fail("settings given twice: in " + patchPath + " and in " + settingsPath);
    settings = s.settings;
  }

  MidiFile midi;
  if (!midiReadFile(midiPath, midi, error)) return fail(error);
  for (const std::string& w : midi.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());

  SongSource song;
  std::vector<std::string> warnings;
  bool ok = midiToSong(midi, midiPath, patches.drumsProgram, song, warnings, error) &&
            assignPatchBank(song, patches, defaultPatch, warnings, error);
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!ok) return fail(error);
  song.masterSettings = settings;
  if (!lyricsPath.empty() && !readLyricsFile(lyricsPath, song.lyrics, error)) return fail(error);

  std::vector<uint8_t> image;
  try {
    image = songWrite(song);
  } catch (const SongWriteError& e) {
    return fail(midiPath + ": " + e.what());
  }
  // The player trusts its image: refuse to write one it could not play. The image is not
  // written, so the message names the song it was made from, not offsets in it.
  if (!checkSongImage(image.data(), image.size(), "image", error)) {
    std::string why = error.substr(error.find(": ") + 2);
    if (why.rfind("offset ", 0) == 0) why = why.substr(why.find(": ") + 2);
    return fail(midiPath + ": the converted song cannot be played: " + why);
  }
  try {
    writeBinaryFile(outPath, image);
  } catch (const SongWriteError& e) {
    return fail(e.what());
  }
  size_t notes = 0;
  int channels = 0;
  for (const ChannelSource& c : song.channels) {
    notes += c.notes.size();
    channels += !c.notes.empty();
  }
  std::fprintf(stderr, "%s: %zu bytes, %zu note event%s on %d channel%s, %u ticks at %u per quarter\n",
               outPath.c_str(), image.size(), notes, notes == 1 ? "" : "s", channels,
               channels == 1 ? "" : "s", song.songLength, song.ticksPerQuarter);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("build",
                 "build SONG.mid --patches PATCHES.txt [--settings SETTINGS.txt] "
                 "[--lyrics LYRICS.txt] [--default-patch NAME] -o SONG.img",
                 cmdBuild);
