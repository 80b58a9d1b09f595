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
#include "toolkit/song_clock.h"
#include "toolkit/song_sources.h"
#include "tools/report/report_draw.h"
#include "tools/report/output_spectrum.h"

namespace {

// Renders the song once through analyseSong, which collects the figures and feeds the spectrum by
// way of spectrogramAdd; drawReport then makes the picture, and stdout gets the figures as text.
// Beats, notes and syllables don't come from the sound: beatMarks and songNotes take them from the
// song view and the Player's timing table, so the song is loaded first. Their positions are output
// frames counted from the first event, which lets them share one time axis.
const CommandSpec kSpec{
    "report", "SONG OUT.png", 2, 2,
    "renders the song once and draws levels, notes, lyrics, voices, steals, spectrum and clipping into a picture",
    withSourceOptions({{"--rate", "HZ", "sample rate, 1 to 96468 (default 44100)"}}),
    "The render is the one 'songtool render SONG' makes: same samples, same length, same hash.\n"
    "stdout gets the figures: length, peak, RMS, clamped samples, voices and steals."};

constexpr int kWidth = 1600, kHeight = 900;
constexpr int kPlotPixels = kWidth - 190 - 80;  // the time axis' width in the picture
constexpr int kSpectrumRows = 250;

// Bars (from 1) and beats of the timing table, placed on output frames: frame 0 is the first event.
std::vector<BeatMark> beatMarks(const SongView& view, int32_t rate) {
  std::vector<BeatMark> marks;
  const uint32_t count = playerBuildTimingTable();
  // Beats before the first event have a negative time and get no mark. Adding 0.5 rounds to the
  // nearest frame: 500 ms at 44100 Hz is frame 22050.
  for (const BeatPoint& b : songBeats(view, playerTimingTable(), count))
    if (b.ms >= 0.0) marks.push_back(BeatMark{uint64_t(b.ms * rate / 1000.0 + 0.5), b.bar, b.barStart});
  return marks;
}

// Output frame of a tick, through the timing table of the loaded song (frame 0: the first event).
struct TickClock {
  const TimingEntry* table;
  uint32_t count, ticksPerQuarter;
  double startMs;
  int32_t rate;
  double msOf(uint32_t tick) const {
    // The table has 8 entries per quarter. With 480 ticks per quarter, tick 90 falls at 1.5,
    // halfway between the times of entries 1 and 2. From the last entry on, that entry's time is
    // returned.
    const double at = double(tick) * 8.0 / ticksPerQuarter;
    const uint32_t j = uint32_t(at);
    if (j + 1 < count) return table[j].time + (table[j + 1].time - table[j].time) * (at - j);
    return count ? table[count - 1].time : 0.0;
  }
  uint64_t frameOf(uint32_t tick) const {
    // Ticks before the first event are held at frame 0, since the unsigned result can't carry a
    // negative time.
    const double ms = msOf(tick) - startMs;
    return ms > 0.0 ? uint64_t(ms * rate / 1000.0 + 0.5) : 0;
  }
};

// The syllables of a lyric, one per "!": the text up to the next "!", without marks and digits.
std::vector<std::string> syllablesOf(const char* lyric) {
  // '!HEH_ !LOW_' gives HEH and LOW. Text before the first '!' is dropped, a null lyric gives an
  // empty list, and two marks in a row leave an empty syllable that still takes its turn.
  std::vector<std::string> out;
  for (const char* p = lyric; p && *p; ++p) {
    if (*p == '!') {
      out.emplace_back();
      continue;
    }
    if (out.empty() || *p == '_' || *p == ' ' || (*p >= '0' && *p <= '9')) continue;
    out.back() += *p;
  }
  return out;
}

// Every note of every channel with its length, and channel 16's syllables on the notes that
// sing them (controller 4 choosing the lyric as the voice does).
void songNotes(const SongView& v, int32_t rate, ReportPicture& picture) {
  const uint32_t count = playerBuildTimingTable();
  TickClock clock{playerTimingTable(), count, v.ticksPerQuarter, 0.0, rate};
  // ticksPerQuarter is a divisor in msOf, so 0 must not get past here; the picture then goes
  // without notes and syllables.
  if (!clock.table || count == 0 || v.ticksPerQuarter == 0) return;
  clock.startMs = clock.msOf(songFirstTick(v));
  for (int c = 0; c < 16; ++c) {
    const LaneView& lane = v.lanes[c][LaneNotes];
    const uint32_t n = lane.count;
    if (n == 0) continue;
    // Per key, the notes still waiting for their release, oldest first. Indexes are kept rather
    // than pointers because picture.notes may move as it grows.
    std::vector<std::pair<uint64_t, int>> sounding[128];  // start frame, index into picture.notes
    uint32_t tick = 0;
    uint8_t note = 0, velocity = 0;
    for (uint32_t i = 0; i < n; ++i) {
      tick += laneDelta(lane.start, n, i);
      // Note bytes start at 3 * n and velocity bytes at 4 * n. Both are differences that wrap at
      // 256: after note 60 a byte of 252 makes 312, which is 56. The sums must therefore take in
      // each event, releases included.
      note = uint8_t(note + lane.start[3 * size_t(n) + i]) & 0x7F;
      velocity = uint8_t(velocity + lane.start[4 * size_t(n) + i]);
      const uint64_t frame = clock.frameOf(tick);
      if (velocity > 0) {
        sounding[note].push_back({frame, int(picture.notes.size())});
        picture.notes.push_back(NoteMark{c, note, frame, frame, tick});
      } else if (!sounding[note].empty()) {
        // Velocity 0 releases the oldest note sounding on its key, so of two overlapping notes the
        // first to start is the first to end. A release with no note waiting is ignored.
        picture.notes[size_t(sounding[note].front().second)].end = frame;
        sounding[note].erase(sounding[note].begin());
      }
    }
    for (auto& list : sounding)
      for (auto& [start, index] : list) picture.notes[size_t(index)].end = clock.frameOf(v.songLength);
  }
  // Channel 16: the k-th note since the lyric was chosen sings its k-th syllable.
  if (v.lanes[15][LaneNotes].count == 0) return;
  std::vector<std::pair<uint32_t, int>> choices{{0, 0}};  // tick, lyric
  const LaneView& cc4 = v.lanes[15][LaneController1 + 3];
  uint32_t tick = 0;
  uint8_t value = 0;
  for (uint32_t i = 0; i < cc4.count; ++i) {
    tick += laneDelta(cc4.start, cc4.count, i);
    value = uint8_t(value + cc4.start[3 * size_t(cc4.count) + i]);
    // A value above 62 leaves the lyric in force, but still counts as the base of the next
    // difference.
    if (value <= 62) choices.push_back({tick, value});
  }
  size_t choice = 0, sung = 0;
  std::vector<std::string> syllables = syllablesOf(v.lyricSlots[0]);
  for (const NoteMark& m : picture.notes) {
    if (m.channel != 15) continue;
    bool changed = false;
    // Channel 16's notes stand in tick order, so choice only moves forward. A change on the note's
    // own tick already applies to it, and of several changes since the last note the latest wins.
    while (choice + 1 < choices.size() && choices[choice + 1].first <= m.tick) {
      ++choice;
      changed = true;
    }
    if (changed) {
      syllables = syllablesOf(v.lyricSlots[choices[choice].second]);
      // A new choice restarts at the first syllable, even when it names the same lyric again.
      sung = 0;
    }
    if (syllables.empty()) continue;
    // Past the last syllable the lyric starts over: with three syllables the fourth note gets
    // index 3 % 3 = 0.
    picture.syllables.push_back(SyllableMark{m.start, syllables[sung % syllables.size()]});
    ++sung;
  }
}

std::string clock(uint64_t frame, int32_t rate) {
  const double s = double(frame) / rate;
  char buf[32];
  // 125.5 s is 2 minutes with 5.5 s left and prints as 2:05.5.
  std::snprintf(buf, sizeof buf, "%d:%04.1f", int(s / 60.0), s - 60.0 * int(s / 60.0));
  return buf;
}

std::string decibels(double power) {
  // The argument is a power, hence the factor 10 below: 0.25 gives -6.0. The negated test catches
  // NaN as well as zero.
  if (!(power > 0.0)) return "-inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 10.0 * std::log10(power));
  return buf;
}

int barAt(const std::vector<BeatMark>& marks, uint64_t frame) {
  // Keeps the last bar line at or before the frame, so the marks must be in time order; a frame
  // before the first bar line counts as bar 1.
  int bar = 1;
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
  // When two patches claim a program, the later one's name shows. The range test guards the index
  // into programNames.
  for (const PatchDef& patch : built.patches.patches)
    for (int program : patch.programs)
      if (program >= 0 && program < 128) picture.programNames[program] = patch.name;
  picture.beats = beatMarks(song.view, int32_t(rate));
  songNotes(song.view, int32_t(rate), picture);
  // The last bar that starts by the song's end; bars in the tail after it don't count.
  int bars = 0;
  for (const BeatMark& m : picture.beats)
    if (m.barStart && m.frame <= analysis.endFrame) bars = m.bar;

  // Two samples per frame. The peak is squared and the RMS left as a mean square because
  // decibels() takes powers.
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
  // Freed before drawn is tested, so the failing path releases it as well.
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
  // The speed differs from run to run; on stderr it stays out of the figures that describe the
  // render.
  std::fprintf(stderr, "speed: %.1fx real time\n", elapsed > 0.0 ? double(analysis.frames) / rate / elapsed : 0.0);
  return 0;
}

}  // namespace

// Without BW_HAVE_REPORT this line drops out with the rest, and the command isn't registered.
SONGTOOL_COMMAND(kSpec, reportCommand);
#endif
