// songtool report: renders a song once and draws what a musician looks for in one picture,
// with a text summary of the figures.
#ifdef BW_HAVE_REPORT
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/player.h"
#include "tools/command.h"
#include "toolkit/image_loader.h"
#include "toolkit/progress.h"
#include "toolkit/song_analysis.h"
#include "toolkit/song_sources.h"
#include "tools/report/report_draw.h"
#include "tools/report/output_spectrum.h"

namespace {

const CommandSpec kSpec{
    "report", "SONG OUT.png", 2, 2,
    "renders the song once and draws levels, notes, lyrics, voices, steals, spectrum and clipping into a picture",
    withSourceOptions({{"--rate", "HZ", "sample rate, 1 to 96468 (default 44100)"}}),
    "The render is the one 'songtool render SONG' makes: same samples, same length, same hash.\n"
    "stdout gets the figures: length, peak, RMS, clamped samples, voices and steals."};

constexpr int kWidth = 1600, kHeight = 900;
constexpr int kPlotPixels = kWidth - 190 - 80;  // the time axis' width in the picture
constexpr int kSpectrumRows = 250;

// Bars and beats of the timing table, placed on output frames: frame 0 is the first step's tick.
std::vector<BeatMark> beatMarks(const SongView& view, uint32_t firstTick, int32_t rate) {
  std::vector<BeatMark> marks;
  const uint32_t count = playerBuildTimingTable();
  const TimingEntry* table = playerTimingTable();
  const uint32_t p = view.ticksPerQuarter;
  if (count == 0 || !table || p == 0) return marks;
  // The time of the first step, between the two 32nd notes around it.
  const double at = double(firstTick) * 8.0 / p;
  const uint32_t j0 = uint32_t(at);
  double startMs = table[count - 1].time;
  if (j0 + 1 < count) startMs = table[j0].time + (table[j0 + 1].time - table[j0].time) * (at - j0);
  else if (j0 < count) startMs = table[j0].time;
  // Beats follow the time signature's note value: quarters in 4/4, eighths in 6/8.
  uint32_t tempoIndex = 0;
  uint32_t entryTick = view.tempoCount ? laneDelta(view.tempoMap, view.tempoCount, 0) : 0;
  uint32_t stepsPerBeat = 8;
  for (uint32_t j = 0; j < count; ++j) {
    if (tempoIndex < view.tempoCount && p * j / 8u >= entryTick) {
      const uint32_t denominator = view.tempoMap[size_t(8) * view.tempoCount + tempoIndex];
      stepsPerBeat = denominator >= 1 && denominator <= 32 && 32 % denominator == 0 ? 32 / denominator : 8;
      ++tempoIndex;
      if (tempoIndex < view.tempoCount) entryTick += laneDelta(view.tempoMap, view.tempoCount, tempoIndex);
    }
    const uint32_t step = (table[j].positionWord >> 8) & 0xFF;
    if (step % stepsPerBeat != 0 || table[j].time < startMs) continue;
    const uint64_t frame = uint64_t((table[j].time - startMs) * rate / 1000.0 + 0.5);
    marks.push_back(BeatMark{frame, int(table[j].positionWord >> 16), step == 0});
  }
  return marks;
}

std::string clock(uint64_t frame, int32_t rate) {
  const double s = double(frame) / rate;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%04.1f", int(s / 60.0), s - 60.0 * int(s / 60.0));
  return buf;
}

std::string decibels(double power) {
  if (!(power > 0.0)) return "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 10.0 * std::log10(power));
  return buf;
}

int barAt(const std::vector<BeatMark>& marks, uint64_t frame) {
  int bar = 0;
  for (const BeatMark& m : marks)
    if (m.barStart && m.frame <= frame) bar = m.bar;
  return bar;
}

int reportCommand(const CommandLine& args) {
  long long rate = 44100;
  if (!args.integer("--rate", 1, kMaxSampleRate, rate, "a rate from 1 to 96468 Hz")) return 1;
  const std::string paths[2] = {args.arguments()[0], args.arguments()[1]};
  const SongSources sources = songSourcesFrom(args);

  static LoadedSong song;  // the Player reads the image in place
  BuiltSong built;
  std::vector<std::string> warnings;
  std::string error;
  const bool loaded = loadSongInput(paths[0], sources, int32_t(rate), song, &built, warnings, error);
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!loaded) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Refuse an unwritable picture before the render rather than after it.
  if (FILE* f = std::fopen(paths[1].c_str(), "wb")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "%s: cannot open for writing: %s\n", paths[1].c_str(), std::strerror(errno));
    return 1;
  }

  playerLoad(song.bytes.data(), int32_t(rate));
  const uint64_t expected = songFramesFrom(0, int32_t(rate));
  // About two columns per pixel for the expected length; a long tail adds columns.
  const uint64_t perColumn = (expected + uint64_t(rate)) / (2 * kPlotPixels);
  // Whole render calls of 1024 frames, as the analysis keeps its columns.
  const uint32_t columnFrames = perColumn > 1024 ? uint32_t((perColumn + 1023) / 1024 * 1024) : 1024;

  Spectrogram spectrum;
  spectrogramInit(spectrum, int32_t(rate), kSpectrumRows, columnFrames);
  SongAnalysis analysis;
  ProgressLine progress;
  progressBegin(progress, "analysing", int32_t(rate), expected);
  analyseSong(analysis, song.bytes.data(), int32_t(rate), columnFrames, spectrogramAdd, &spectrum, &progress);
  const double elapsed = progressEnd(progress);

  ReportPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  const std::string name = paths[0];
  picture.title = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  for (const PatchDef& patch : built.patches.patches)
    for (int program : patch.programs)
      if (program >= 0 && program < 128) picture.programNames[program] = patch.name;
  picture.beats = beatMarks(song.view, analysis.firstTick, int32_t(rate));
  int bars = 0;
  for (const BeatMark& m : picture.beats)
    if (m.barStart && m.frame <= analysis.endFrame) bars = m.bar + 1;

  const double samples = 2.0 * double(analysis.frames);
  const std::string peak = decibels(double(analysis.peak) * analysis.peak);
  const std::string rms = decibels(samples > 0 ? analysis.sumSquares / samples : 0.0);
  // "N (channel 3: 10, channel 9: 2)"
  auto stealText = [](const uint32_t* byChannel, uint32_t& total) {
    std::string list;
    total = 0;
    for (int c = 0; c < kAnalysisChannels; ++c) {
      if (!byChannel[c]) continue;
      total += byChannel[c];
      list += (list.empty() ? "" : ", ") + std::string("channel ") + std::to_string(c + 1) + ": " +
              std::to_string(byChannel[c]);
    }
    return std::to_string(total) + (list.empty() ? "" : " (" + list + ")");
  };
  uint32_t poolSteals = 0, limitSteals = 0;
  const std::string poolText = stealText(analysis.poolSteals, poolSteals);
  const std::string limitText = stealText(analysis.limitSteals, limitSteals);
  char summary[256];
  std::snprintf(summary, sizeof summary,
                "%s long  ·  peak %s dBFS  ·  RMS %s dBFS  ·  %llu clamped  ·  up to %d voices  ·  "
                "%u steal%s with all busy",
                clock(analysis.frames, int32_t(rate)).c_str(), peak.c_str(), rms.c_str(),
                static_cast<unsigned long long>(analysis.clampedSamples), analysis.maxVoices, poolSteals,
                poolSteals == 1 ? "" : "s");
  picture.summary = summary;

  const bool drawn = drawReport(picture, analysis, spectrum, paths[1], error);
  spectrogramFree(spectrum);
  if (!drawn) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d x %d picture\n", paths[1].c_str(), kWidth, kHeight);
  std::printf("length: %s (%llu frames at %lld Hz), the song %s of it in %d bars\n",
              clock(analysis.frames, int32_t(rate)).c_str(), static_cast<unsigned long long>(analysis.frames), rate,
              clock(analysis.endFrame, int32_t(rate)).c_str(), bars);
  std::printf("peak: %s dBFS\nRMS: %s dBFS\nclamped samples: %llu\n", peak.c_str(), rms.c_str(),
              static_cast<unsigned long long>(analysis.clampedSamples));
  std::printf("most voices at once: %d at %s (bar %d)\n", analysis.maxVoices,
              clock(analysis.maxVoicesFrame, int32_t(rate)).c_str(), barAt(picture.beats, analysis.maxVoicesFrame));
  std::printf("steals with all 64 voices busy: %s\n", poolText.c_str());
  std::printf("steals at a channel's voice limit: %s\n", limitText.c_str());
  std::printf("fnv1a64 %016llx\n", static_cast<unsigned long long>(analysis.hash));
  std::fprintf(stderr, "speed: %.1fx real time\n", elapsed > 0.0 ? double(analysis.frames) / rate / elapsed : 0.0);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND(kSpec, reportCommand);
#endif
