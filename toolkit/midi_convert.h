// MIDI file to song source: lanes per channel and kind, one tempo map, the song length,
// and the patch bank that covers every program the song selects.
#pragma once
#include <string>
#include <vector>

#include "toolkit/midi_reader.h"
#include "toolkit/patch_text.h"
#include "toolkit/song_writer.h"

inline constexpr int kDrumChannel = 9;     // MIDI channel 10
inline constexpr int kSingingChannel = 15;  // MIDI channel 16, whose notes the lyric's voice sings

// How a MIDI file becomes a song.
struct ConvertOptions {
  int drumsProgram = -1;  // >= 0: channel 10 plays this program (the patch text's drums line)
  // The channel (0-15) each MIDI channel's events go to; -1 keeps the channel.
  int channelMap[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The song controller (1-7) each MIDI controller is stored as, 0 to drop it; without a
  // map (controllersMapped false) controllers 1 to 7 are kept as they are.
  bool controllersMapped = false;
  uint8_t controllerMap[128] = {};
  bool controllerFlip[128] = {};  // stored as 127 minus the value

  // With a map: the value each song controller (1-7) starts at on a channel that plays, -1
  // for none. Since a program change sets controllers 1 to 6 to 0, the converter repeats each
  // mapped controller's value (the file's last, else its start) after every program change,
  // as a MIDI instrument keeps its controllers through program changes.
  int controllerStart[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  bool sustain = true;        // fold the sustain pedal (controller 64) into note lengths
  bool hasLyrics = false;     // a lyric is given: channel 16's notes are sung
  bool moveSinging = false;   // without lyrics, move channel 16's part to the first free channel
};

// Reads "FROM:TO[,FROM:TO...]" (MIDI channels 1-16, each FROM once) into map.
bool parseChannelMap(const std::string& text, int (&map)[16], std::string& error);

// Fills the lanes, tempo map, ticks per quarter and length of song from a parsed file.
// Notes, programs, pitch bend and controllers (1 to 7, or those the controller map names)
// are kept, pitch bends with a warning that they have no effect; tempo and time signature
// meta events form the tempo map; held sustain pedals lengthen the notes they hold;
// everything else is dropped with one warning per kind (and channel) giving its count.
// Channel 16 with notes but no lyric is warned about (or moved, see ConvertOptions). Fails on
// a lane gap above 16777215 ticks and on a channel map that puts two parts on one channel.
bool midiToSong(const MidiFile& midi, const std::string& name, const ConvertOptions& options,
                SongSource& song, std::vector<std::string>& warnings, std::string& error);

// Builds song.patchBank from the patch text: the offset table covers every program up to the
// highest the song selects; programs the text lacks are an error naming program and channel,
// unless defaultPatch names a patch that stands in for them. Patches the song does not use
// are left out.
bool assignPatchBank(SongSource& song, const SongText& patches, const std::string& defaultPatch,
                     std::vector<std::string>& warnings, std::string& error);

// Lyric file: one lyric string per line; blank lines and lines starting with '#' are skipped.
// Each lyric is checked (checkLyric); a fault is "FILE:LINE:COLUMN: message".
bool readLyricsFile(const std::string& path, std::vector<std::string>& lyrics, std::string& error);
