// Validating song image loader: every table of an image is checked against the file's size
// before the Player's trusting parser sees it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/song_image.h"

struct LoadedSong {
  std::string path;
  std::vector<uint8_t> bytes;  // the image; the view points into it
  SongView view;
};

// Checks an image held in memory. On failure returns false and sets error to one line naming
// `name`, the byte offset and what is wrong, e.g.
//   "song.img: offset 1234: note lane of channel 3 runs past the end of the file (needs 500 bytes, 120 left)".
// Checked: header, tempo map, every lane (in the file, values 0-127, ticks within 32 bits), the three
// blocks and their limits, the lyric table with its offsets and terminated strings, the patch bank's
// offset table and the patch (with its modulation entries) of program 0 and of every program a
// channel selects, voice limits of at least 1, patch parameters and master settings of at most 128
// (the range modulation keeps to), tempos whose tick rate fits 32 bits at sampleRate, and that no
// sequencer step needs more than 4096 bytes of stream. A MIDI file is named as such, with the
// command that builds an image of it.
bool checkSongImage(const uint8_t* data, size_t size, const std::string& name, std::string& error,
                    int32_t sampleRate = 44100);

// Reads a file and checks it as above; on success song.view is the parsed view.
bool loadSongImage(const std::string& path, LoadedSong& song, std::string& error, int32_t sampleRate = 44100);
