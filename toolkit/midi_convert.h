// MIDI file to song source: lanes per channel and kind, one tempo map, the song length,
// and the patch bank that covers every program the song selects.
#pragma once
#include <string>
#include <vector>

#include "toolkit/midi_reader.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

inline constexpr int kDrumChannel = 9;  // MIDI channel 10

// Fills the lanes, tempo map, ticks per quarter and length of song from a parsed file.
// Notes, programs, pitch bend and controllers 1 to 7 are kept; tempo and time signature
// meta events form the tempo map; everything else is dropped with one warning per kind
// (and channel) giving its count. With drumsProgram >= 0, channel 10 plays that program
// (see the patch text's drums line). Fails on a lane gap above 16777215 ticks.
bool midiToSong(const MidiFile& midi, const std::string& name, int drumsProgram,
                SongSource& song, std::vector<std::string>& warnings, std::string& error);

// Builds song.patchBank from the patch text: the offset table covers every program up to the
// highest the song selects; programs the text lacks are an error naming program and channel,
// unless defaultPatch names a patch that stands in for them. Patches the song does not use
// are left out.
bool assignPatchBank(SongSource& song, const SongText& patches, const std::string& defaultPatch,
                     std::vector<std::string>& warnings, std::string& error);

// Lyric file: one lyric string per line; blank lines and lines starting with '#' are skipped.
bool readLyricsFile(const std::string& path, std::vector<std::string>& lyrics, std::string& error);
