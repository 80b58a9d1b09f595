// Bars and beats of a song on the clock that playback counts (milliseconds from the song's
// first event, where a start at position 0 begins), and positions as musicians write them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/player.h"

struct BeatPoint {
  double ms;      // from the first event; negative for beats before it
  int bar;        // counted from 1
  int beat;       // counted from 1 within the bar
  bool barStart;  // beat 1
};

// Tick of the song's first event: the tick playback starts from.
uint32_t songFirstTick(const SongView& view);

// Every beat of the song from its timing table (playerBuildTimingTable of the loaded song):
// the time signature's note value is the beat, quarters in 4/4 and eighths in 6/8.
std::vector<BeatPoint> songBeats(const SongView& view, const TimingEntry* table, uint32_t count);

// The bar and beat sounding at ms: the last beat at or before it (the first beat before that).
BeatPoint beatAt(const std::vector<BeatPoint>& beats, double ms);

// "12:3" (bar 12, beat 3), "12.10" past beat 9, for the status line: as --start reads it.
std::string barBeatText(const BeatPoint& beat);

// A position given as milliseconds ("83500"), minutes and seconds ("1:23", "1:23.5": two
// digits of seconds) or bar and beat ("34:2" with a beat of one digit, "34.10" with any, both
// from 1), as milliseconds from the first event. Fails with a message naming the forms; a bar
// or beat the song does not have is an error too, and so is minutes and seconds past every
// beat that could only have meant a bar and beat.
bool parseSongPosition(const std::string& text, const std::vector<BeatPoint>& beats, int32_t& ms,
                       std::string& error);
