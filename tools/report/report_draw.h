// The report's picture: bars and beats, a level lane per channel, voices and steals, the
// output's spectrogram and the clipped stretches, drawn with cairo into a PNG file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/song_analysis.h"
#include "tools/report/output_spectrum.h"

struct BeatMark {
  uint64_t frame;
  int bar;         // counted from 1
  bool barStart;   // else a beat inside the bar
};

struct NoteMark {
  int channel;  // 0-15
  int note;
  uint64_t start, end;  // output frames
  uint32_t tick;        // of the note-on
};

struct SyllableMark {
  uint64_t frame;  // where channel 16's note that sings it starts
  std::string text;
};

struct ReportPicture {
  int width = 1600;
  int height = 900;
  std::string title;                 // the song's file name
  std::string summary;               // one line of figures
  std::string programNames[128];     // empty: "program N"
  std::vector<BeatMark> beats;
  std::vector<NoteMark> notes;           // in channel order, then by start
  std::vector<SyllableMark> syllables;   // channel 16's lyric where it is sung
};

// Draws and writes the PNG; false with a message naming the file when it cannot be written.
bool drawReport(const ReportPicture& picture, const SongAnalysis& analysis, const Spectrogram& spectrum,
                const std::string& path, std::string& error);
