// A song image built in memory from its sources (MIDI file, patch text, settings, lyrics) by
// the rules of `songtool build`, and the command-line options that name those sources.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

struct SongSources {
  std::string midiPath;
  std::string patchPath;  // "general": the General MIDI set that comes with songtool
  std::string settingsPath;
  std::string lyricsPath;
  std::string defaultPatch;
  std::string channelMap;  // "FROM:TO[,FROM:TO...]": MIDI channels moved at conversion
  bool sustain = true;     // fold the sustain pedal into note lengths
};

struct BuiltSong {
  std::vector<uint8_t> image;
  SongSource song;   // the converted song the image was written from
  SongText patches;  // the patch text, for the instruments' names
  size_t notes = 0;  // note events (note-offs included) and channels that carry them
  int channels = 0;
};

// True when any source option other than the MIDI file was given.
bool hasSourceOptions(const SongSources& sources);

// The patch text a --patches value names: the General MIDI set for "general" (beside an
// installed songtool, else in the source tree it was built from), else the path itself.
// Fails with a message when "general" is found nowhere.
bool resolvePatchPath(const std::string& value, std::string& path, std::string& error);

// Reads and converts the sources exactly as `songtool build` does and checks the finished
// image with the loader. Warnings come out in the order build prints them (also when the
// build then fails); error is one line naming the file and the line or byte.
bool buildSongFromSources(const SongSources& sources, BuiltSong& out, std::vector<std::string>& warnings,
                          std::string& error);

struct LoadedSong;

// The song a command plays: the image file at path or, when source options were given, the
// MIDI file at path built in memory (built, if not null, gets the sources' details). The image
// is checked for the given rate either way; warnings are the build's.
bool loadSongInput(const std::string& path, const SongSources& options, int32_t rate, LoadedSong& song,
                   BuiltSong* built, std::vector<std::string>& warnings, std::string& error);
