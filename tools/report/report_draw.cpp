// The report's picture, drawn with cairo: panels share one time axis from left to right.
#include "tools/report/report_draw.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Components run from 0 to 1, the range cairo takes; drawSpectrum scales them to 0 to 255 itself
// when it writes pixels.
struct Rgb {
  double r, g, b;
};

// One colour per MIDI channel, distinct on a light background.
const Rgb kChannelColours[16] = {
    {0.12, 0.47, 0.71}, {1.00, 0.50, 0.05}, {0.17, 0.63, 0.17}, {0.84, 0.15, 0.16},
    {0.58, 0.40, 0.74}, {0.55, 0.34, 0.29}, {0.89, 0.47, 0.76}, {0.50, 0.50, 0.50},
    {0.74, 0.74, 0.13}, {0.09, 0.75, 0.81}, {0.00, 0.30, 0.55}, {0.65, 0.35, 0.00},
    {0.00, 0.45, 0.25}, {0.55, 0.00, 0.30}, {0.35, 0.20, 0.60}, {0.30, 0.30, 0.30}};

// The spectrogram's scale from quiet to loud: dark violet through red and orange to pale yellow.
const Rgb kHeat[] = {{0.00, 0.00, 0.02}, {0.12, 0.05, 0.28}, {0.33, 0.06, 0.43}, {0.53, 0.13, 0.42},
                     {0.73, 0.21, 0.33}, {0.89, 0.35, 0.20}, {0.98, 0.55, 0.04}, {0.98, 0.79, 0.20},
                     {0.99, 1.00, 0.64}};
// Counted from the table, so a colour added to kHeat reaches both the spectrogram and its legend.
constexpr int kHeatStops = sizeof kHeat / sizeof kHeat[0];

// Interpolates linearly between neighbouring stops, clamping t to 0..1. With nine stops t is
// scaled to 0..8: 0.5 becomes 4.0 and gives stop 4 exactly.
Rgb heat(double t) {
  t = std::clamp(t, 0.0, 1.0) * (kHeatStops - 1);
  // At t = 1 the scaled value is 8, which has no stop after it; index 7 with f = 1 reaches the
  // last colour without reading past the table.
  const int i = std::min(int(t), kHeatStops - 2);
  const double f = t - i;
  return {kHeat[i].r + (kHeat[i + 1].r - kHeat[i].r) * f, kHeat[i].g + (kHeat[i + 1].g - kHeat[i].g) * f,
          kHeat[i].b + (kHeat[i + 1].b - kHeat[i].b) * f};
}

// Rounds to the nearest second before splitting, so 59.5 gives "1:00" and never "0:60". Minutes
// are not carried into hours: 3600 gives "60:00".
std::string clockText(double seconds) {
  char buf[32];
  const int s = int(seconds + 0.5);
  std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
  return buf;
}

// Thin drawing helper over a cairo context it does not own; drawReport creates and destroys cr.
// Colour is state: colour() and grey() hold for all later shapes and text until the next call.
struct Canvas {
  cairo_t* cr;
  double x0, x1;  // the time axis' pixels
  uint64_t frames;
  // Frame 0 falls on x0 and frame `frames` on x1. Later frames land right of x1, so callers that
  // may meet them compare with c.x1. An empty song divides by 1 instead of 0.
  double xOf(uint64_t frame) const { return x0 + (x1 - x0) * double(frame) / double(frames ? frames : 1); }

  // y is the baseline, not the top. align below 0 starts the text at x, 0 centres it on x and
  // above 0 ends it at x.
  void text(double x, double y, const std::string& s, double size, bool bold = false, int align = -1) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    const double dx = align < 0 ? 0.0 : align == 0 ? -e.x_advance / 2 : -e.x_advance;
    cairo_move_to(cr, x + dx, y);
    cairo_show_text(cr, s.c_str());
  }
  // Sets only the size; the face and weight measured are those the last text() call selected.
  double textWidth(const std::string& s, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
  }
  void colour(const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
  void grey(double v, double alpha = 1.0) { cairo_set_source_rgba(cr, v, v, v, alpha); }
  // The fill takes the whole current path and clears it, so rectangles collected with
  // cairo_rectangle must be filled before this is called. The same goes for the stroke in line().
  void rect(double x, double y, double w, double h) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
  }
  // A line one pixel wide is sharp only when centred on a pixel, which is why callers pass
  // floor(v) + 0.5.
  void line(double ax, double ay, double bx, double by, double width) {
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, ax, ay);
    cairo_line_to(cr, bx, by);
    cairo_stroke(cr);
  }
};

// The analysis' columns [first, last] that cover pixel x of the time axis.
struct ColumnSpan {
  size_t first, last;
  // False when no column covers the pixel; first and last must not be used as a range then.
  bool any;
};

// Pixel x stands for frames f0 up to but not including f1. With 1,000,000 frames on 1000 pixels
// and 1024 frames per column, pixel 1 is frames 1000 to 1999 and gives columns 0 to 1.
// Neighbouring pixels can share a column, so totals over pixels would count it twice.
ColumnSpan columnsOf(const SongAnalysis& a, int x, int pixels, size_t columns) {
  const uint64_t f0 = a.frames * uint64_t(x) / uint64_t(pixels);
  uint64_t f1 = a.frames * uint64_t(x + 1) / uint64_t(pixels);
  // With fewer frames than pixels both ends can round to the same frame; each pixel still gets one
  // frame, which also keeps f1 - 1 from falling below f0.
  if (f1 <= f0) f1 = f0 + 1;
  ColumnSpan s{size_t(f0 / a.columnFrames), size_t((f1 - 1) / a.columnFrames), true};
  // Only last is limited to the columns that exist. A first beyond them then exceeds last, and
  // that makes `any` false.
  if (s.last >= columns) s.last = columns ? columns - 1 : 0;
  s.any = columns != 0 && s.first <= s.last;
  return s;
}

// Bar numbers along the top of the panels and light lines through them.
void drawBars(Canvas& c, const ReportPicture& p, double top, double bottom, double labelY) {
  // Takes the narrowest bar, so that the spacing chosen from it holds everywhere even when the
  // tempo changes. With fewer than two bar starts it stays huge and every bar is labelled. Beats
  // must be in time order for the differences to be positive.
  double barPixels = 1e9;
  for (size_t i = 0, last = SIZE_MAX; i < p.beats.size(); ++i) {
    if (!p.beats[i].barStart) continue;
    if (last != SIZE_MAX) barPixels = std::min(barPixels, c.xOf(p.beats[i].frame) - c.xOf(p.beats[last].frame));
    last = i;
  }
  // Doubles until labels are at least 30 pixels apart, or 1024 is reached: bars 10 pixels wide
  // give 4, so bars 1, 5, 9 and so on get numbers.
  int every = 1;
  while (every < 1024 && barPixels * every < 30.0) every *= 2;
  double beatPixels = 1e9;
  for (size_t i = 1; i < p.beats.size(); ++i)
    beatPixels = std::min(beatPixels, c.xOf(p.beats[i].frame) - c.xOf(p.beats[i - 1].frame));
  for (const BeatMark& b : p.beats) {
    const double x = std::floor(c.xOf(b.frame)) + 0.5;
    if (x > c.x1) continue;
    if (!b.barStart) {
      // Beat ticks are left out for the whole song once the closest two beats are under 5 pixels
      // apart.
      if (beatPixels >= 5.0) {
        c.grey(0.55);
        c.line(x, labelY + 4, x, labelY + 8, 1.0);
      }
      continue;
    }
    const bool labelled = (b.bar - 1) % every == 0;
    // Unnumbered bars get a much fainter line, and none when bars are narrower than 4 pixels,
    // where the lines would cover the panels.
    if (labelled || barPixels >= 4.0) {
      c.grey(labelled ? 0.35 : 0.5, labelled ? 0.35 : 0.15);
      c.line(x, top, x, bottom, 1.0);
    }
    if (labelled) {
      c.grey(0.15);
      c.text(x, labelY, std::to_string(b.bar), 11.0, false, 0);
    }
  }
}

// Uses the smallest step that puts labels at least 70 pixels apart. On 1330 pixels for 200
// seconds, 10 s would be 66.5 pixels, so 15 s is taken. If none is wide enough, the last step, an
// hour, stays.
void drawTimeAxis(Canvas& c, const SongAnalysis& a, double y) {
  const double seconds = double(a.frames) / double(a.rate);
  static const double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
  double step = kSteps[0];
  for (double s : kSteps) {
    step = s;
    if ((c.x1 - c.x0) * s / (seconds > 0 ? seconds : 1) >= 70.0) break;
  }
  c.grey(0.3);
  c.line(c.x0, y + 0.5, c.x1, y + 0.5, 1.0);
  // The small tolerance keeps a tick that falls on the very end of the song from being lost to
  // rounding.
  for (double t = 0; t <= seconds + 1e-9; t += step) {
    const double x = std::floor(c.xOf(uint64_t(t * a.rate))) + 0.5;
    c.grey(0.3);
    c.line(x, y, x, y + 5, 1.0);
    c.grey(0.15);
    c.text(x, y + 18, clockText(t), 11.0, false, 0);
  }
  c.text(20, y + 18, "time", 11.0, true);
}

// Numbers outside 0 to 127 are checked before the table is indexed; they and unnamed programs show
// as "program N", with N as stored.
std::string programLabel(const ReportPicture& p, int program) {
  if (program >= 0 && program < 128 && !p.programNames[program].empty()) return p.programNames[program];
  return "program " + std::to_string(program);
}

// Shares the height equally among the channels that play. Each lane is painted in layers, later
// ones on top: background and guides, level bars, notes, syllables, program changes, then the
// margin with the swatch, number and names.
void drawLanes(Canvas& c, const ReportPicture& p, const SongAnalysis& a, double top, double height) {
  std::vector<int> lanes;
  for (int ch = 0; ch < kAnalysisChannels; ++ch)
    if (a.channelPlays[ch]) lanes.push_back(ch);
  if (lanes.empty()) {
    c.grey(0.4);
    c.text(c.x0 + 10, top + 20, "no channel plays", 12.0);
    return;
  }
  const double laneHeight = height / double(lanes.size());
  const int pixels = int(c.x1 - c.x0);
  // Voices and levels share the same time columns, so the voice count's size serves as the number
  // of columns here.
  const size_t columns = a.voices.size();
  const double font = std::clamp(laneHeight * 0.42, 8.0, 12.0);
  for (size_t li = 0; li < lanes.size(); ++li) {
    const int ch = lanes[li];
    const double y = top + laneHeight * double(li);
    c.grey(li % 2 ? 0.965 : 0.93);
    c.rect(c.x0, y, c.x1 - c.x0, laneHeight);
    // Guides at -20 and -40 dB on the -60 to 0 dB scale.
    c.grey(0.8);
    for (double db : {-20.0, -40.0}) {
      const double gy = std::floor(y + laneHeight - 1 - (db + 60.0) / 60.0 * (laneHeight - 2)) + 0.5;
      c.line(c.x0, gy, c.x1, gy, 0.5);
    }
    c.colour(kChannelColours[ch], 0.85);
    for (int x = 0; x < pixels; ++x) {
      const ColumnSpan s = columnsOf(a, x, pixels, columns);
      if (!s.any) continue;
      float level = 0.0f;
      // The loudest column under the pixel counts, not the average, so a short peak survives on a
      // long song. Levels are stored column by column, one value per channel.
      for (size_t k = s.first; k <= s.last; ++k) level = std::max(level, a.levels[k * kAnalysisChannels + size_t(ch)]);
      if (!(level > 1e-6f)) continue;  // below -60 dB
      // Levels are powers, hence 10 and not 20 times the logarithm: 0.01 is -20 dB and fills two
      // thirds of the usable height. Louder than 0 dB is cut off at the lane's top.
      const double db = std::min(0.0, 10.0 * std::log10(double(level)));
      const double h = (db + 60.0) / 60.0 * (laneHeight - 2);
      cairo_rectangle(c.cr, c.x0 + x, y + laneHeight - 1 - h, 1.0, h);
    }
    // One fill for all the pixel bars of the lane; it also empties the path before the notes are
    // collected.
    cairo_fill(c.cr);

    // The channel's notes as a piano-roll strip over the level: each note a dark line at its
    // pitch, the channel's range spread over the lane.
    int low = 127, high = 0;
    for (const NoteMark& n : p.notes)
      if (n.channel == ch) low = std::min(low, n.note), high = std::max(high, n.note);
    // Without a note on this channel low stays 127 and high 0, so the strip is skipped.
    if (low <= high) {
      const double span = std::max(1, high - low);
      // Inner edges of this lane; within this block `top` hides the panel's own parameter.
      const double top = y + 3, bottom = y + laneHeight - 4;
      c.grey(0.1, 0.55);
      for (const NoteMark& n : p.notes) {
        if (n.channel != ch) continue;
        // The lowest note lies at the bottom and the highest at the top: in a range of 48 to 72,
        // note 60 is halfway. A channel that plays a single pitch has its line in the middle.
        const double ny = low == high ? (top + bottom) / 2 : bottom - (n.note - low) / span * (bottom - top);
        // Very short notes are widened to one pixel, or they would vanish on a long song.
        const double x0 = c.xOf(n.start), x1 = std::max(c.xOf(n.end), x0 + 1.0);
        if (x0 > c.x1) continue;
        cairo_rectangle(c.cr, x0, std::floor(ny), std::min(x1, c.x1) - x0, laneHeight >= 24 ? 1.5 : 1.0);
      }
      // Filled as one path, so that overlapping notes do not darken each other through the
      // translucent colour.
      cairo_fill(c.cr);
    }
    // Channel 16's syllables where they are sung, thinned so that none covers another.
    if (ch == 15 && !p.syllables.empty()) {
      const double size = std::clamp(laneHeight * 0.32, 7.0, 10.0);
      double freeFrom = c.x0;
      c.colour(kChannelColours[ch]);
      for (const SyllableMark& m : p.syllables) {
        const double x = c.xOf(m.frame);
        // A syllable that would start inside the one before is dropped, not moved, so those shown
        // stay at their true time. freeFrom advances only when one is drawn.
        if (x < freeFrom || x > c.x1) continue;
        const double w = c.textWidth(m.text, size);
        if (x + w > c.x1) continue;
        c.grey(0.05);
        c.text(x + 1, y + size + 1, m.text, size, true);
        freeFrom = x + w + 4;
      }
    }

    // Program names: the first in the margin, later changes where they happen; a change whose
    // name would run into the one before is marked but not named (the margin lists them all).
    int current = -1;
    std::string first;
    std::vector<std::string> names;
    double labelFreeFrom = c.x0;
    for (const ProgramMark& m : a.programs) {
      // Repeating the current program is no change. The first mark of a channel is recognised by
      // current still being -1 and gets no line in the lane.
      if (m.channel != ch || m.program == current) continue;
      const bool initial = current < 0;
      current = m.program;
      const std::string label = programLabel(p, m.program);
      // Programs sharing a label are listed once, in order of first use.
      if (std::find(names.begin(), names.end(), label) == names.end()) names.push_back(label);
      if (initial) {
        first = label;
        continue;
      }
      const double x = std::floor(c.xOf(m.frame)) + 0.5;
      c.grey(0.1);
      c.line(x, y + 1, x, y + laneHeight - 1, 1.0);
      const double w = c.textWidth(label, font * 0.9);
      // The line above is already drawn at this point; only the name is skipped, when it would
      // touch the previous name or pass the right edge.
      if (x + 3 < labelFreeFrom || x + 3 + w > c.x1) continue;
      c.text(x + 3, y + font + 1, label, font * 0.9);
      labelFreeFrom = x + 3 + w + 6;
    }
    c.colour(kChannelColours[ch]);
    c.rect(8, y + 2, 5, laneHeight - 4);
    c.grey(0.1);
    const std::string number = std::to_string(ch + 1);
    // The names in the margin: all the channel's programs, on as many lines as the lane
    // holds, in a smaller type before anything is cut.
    std::string all;
    for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
    if (all.empty()) all = first;
    // Names start at x = 40 and stop 6 pixels before the time axis: 144 pixels with x0 at 190.
    const double room = c.x0 - 46;
    double size = font;
    // Estimates the fit as total width against row width times the number of rows, which grows as
    // the type shrinks. A lane 40 pixels high at size 12 holds floor(38 / 13) = 2 rows, so 288
    // pixels of text. It stops at size 7 even if the names still do not fit.
    while (size > 7.0 && c.textWidth(all, size) > room * std::max(1.0, std::floor((laneHeight - 2) / (size + 1))))
      size -= 0.5;
    const int lines = std::max(1, int(std::floor((laneHeight - 2) / (size + 1))));
    std::vector<std::string> rows(1);
    // Wraps by adding one character at a time and measuring. The last permitted row is not broken
    // any more and may grow too wide; it is shortened afterwards.
    for (size_t i = 0; i < all.size(); ++i) {
      rows.back() += all[i];
      if (c.textWidth(rows.back(), size) > room && int(rows.size()) < lines) {
        // Break at the last space of the row.
        const size_t cut = rows.back().find_last_of(' ');
        // A row without a space is broken before the character that overflowed, which then starts
        // the next row.
        std::string rest = cut == std::string::npos ? std::string(1, rows.back().back()) : rows.back().substr(cut + 1);
        rows.back().resize(cut == std::string::npos ? rows.back().size() - 1 : cut);
        rows.push_back(rest);
      }
    }
    // Each round takes four characters off and puts three dots on, so the text gets one shorter:
    // "Grand Piano" becomes "Grand P...", then "Grand ...". It ends at the latest with the dots
    // alone.
    std::string& last = rows.back();
    while (last.size() > 3 && c.textWidth(last, size) > room) last = last.substr(0, last.size() - 4) + "...";
    c.text(20, y + laneHeight / 2 + font * 0.35, number, font, true);
    // Centres the block of rows in the lane; the last term moves from the top of the first row
    // down to its baseline.
    const double blockTop = y + laneHeight / 2 - (rows.size() * (size + 1)) / 2 + size * 0.8;
    for (size_t r = 0; r < rows.size(); ++r) c.text(40, blockTop + r * (size + 1), rows[r], size);
  }
}

// Draws the voice count as bars from the bottom, steal ticks above them and the steal totals in
// the left margin.
void drawVoices(Canvas& c, const SongAnalysis& a, double top, double height) {
  const int pixels = int(c.x1 - c.x0);
  const size_t columns = a.voices.size();
  c.grey(0.965);
  c.rect(c.x0, top, c.x1 - c.x0, height);
  // The line for 64 voices thus lies 14 pixels below the top, and the longest tick ends at 13, so
  // ticks never reach into the bars.
  const double inner = height - 14;  // room above 64 for the steal marks
  const double base = top + height;
  auto yOf = [&](double v) { return base - v / 64.0 * inner; };
  c.grey(0.78);
  for (int v : {16, 32, 48, 64}) c.line(c.x0, std::floor(yOf(v)) + 0.5, c.x1, std::floor(yOf(v)) + 0.5, v == 64 ? 1.0 : 0.5);
  cairo_set_source_rgba(c.cr, 0.25, 0.35, 0.55, 0.8);
  for (int x = 0; x < pixels; ++x) {
    const ColumnSpan s = columnsOf(a, x, pixels, columns);
    if (!s.any) continue;
    int v = 0;
    // Shows the most voices in use under the pixel, so brief peaks are kept.
    for (size_t k = s.first; k <= s.last; ++k) v = std::max(v, int(a.voices[k]));
    if (v == 0) continue;
    cairo_rectangle(c.cr, c.x0 + x, yOf(v), 1.0, base - yOf(v));
  }
  cairo_fill(c.cr);
  // A steal: a tick down from the top in the colour of the channel that lost the voice; a long
  // one where all 64 voices were busy, a short faint one where a channel met its voice limit.
  for (int pass = 0; pass < 2; ++pass) {
    for (const StealMark& m : a.steals) {
      // Voice-limit steals are drawn in the first pass and full-pool steals in the second, so the
      // more serious ticks end up on top.
      if (m.poolFull != (pass == 1)) continue;
      const double x = std::floor(c.xOf(m.frame)) + 0.5;
      c.colour(kChannelColours[m.channel], m.poolFull ? 1.0 : 0.45);
      c.line(x, top + 1, x, top + (m.poolFull ? 13 : 5), m.poolFull ? 2.0 : 1.0);
    }
  }
  c.grey(0.1);
  c.text(20, top + 14, "voices", 12.0, true);
  c.grey(0.35);
  for (int v : {0, 32, 64}) c.text(c.x0 - 6, yOf(v) + 4, std::to_string(v), 10.0, false, 1);
  // Steals per channel, in the channels' colours.
  uint32_t pool = 0, limit = 0;
  for (int ch = 0; ch < kAnalysisChannels; ++ch) {
    pool += a.poolSteals[ch];
    limit += a.limitSteals[ch];
  }
  c.grey(0.1);
  c.text(20, top + 30, pool == 0 ? "all 64 busy: never" : "all 64 busy, stolen from:", 10.5);
  c.grey(0.4);
  c.text(20, top + height - 2, "at voice limits: " + std::to_string(limit) + (limit == 1 ? " steal" : " steals"), 10.0);
  // The per-channel counts flow left to right and wrap 30 pixels before the axis. In a panel 100
  // pixels high, rows fit at top + 45, 59 and 73; 87 is past the limit of 84 and ends the list.
  double x = 20, y = top + 45;
  for (int ch = 0; ch < kAnalysisChannels; ++ch) {
    if (a.poolSteals[ch] == 0) continue;
    const std::string t = "ch " + std::to_string(ch + 1) + ": " + std::to_string(a.poolSteals[ch]);
    const double w = c.textWidth(t, 10.5) + 10;
    if (x + w > c.x0 - 30) {
      x = 20;
      y += 14;
    }
    // The last row above the voice-limit line says how many channels it could not show.
    if (y > top + height - 16) {
      c.grey(0.3);
      c.text(x, y - 14 < top + 45 ? y : y - 14, "...", 10.5, true);
      break;
    }
    c.colour(kChannelColours[ch]);
    c.text(x, y, t, 10.5, true);
    x += w;
  }
}

// Marks every pixel whose columns hold at least one clamped sample; how many there are does not
// change the mark.
void drawClamps(Canvas& c, const SongAnalysis& a, double top, double height) {
  const int pixels = int(c.x1 - c.x0);
  const size_t columns = a.clamps.size();
  c.grey(0.965);
  c.rect(c.x0, top, c.x1 - c.x0, height);
  cairo_set_source_rgb(c.cr, 0.85, 0.05, 0.05);
  for (int x = 0; x < pixels; ++x) {
    const ColumnSpan s = columnsOf(a, x, pixels, columns);
    if (!s.any) continue;
    uint32_t n = 0;
    for (size_t k = s.first; k <= s.last; ++k) n += a.clamps[k];
    // Three pixels wide and centred on its pixel, so that a single clamp is still seen on a long
    // song.
    if (n) cairo_rectangle(c.cr, c.x0 + x - 1, top, 3.0, height);
  }
  cairo_fill(c.cr);
  c.grey(0.1);
  c.text(20, top + height - 3, a.clampedSamples ? "clipped (16-bit limit)" : "clipped: none", 10.5, true);
}

// Works in two steps: first the average power in dB for each pixel column and spectrogram row,
// then, once the loudest value is known, the colours. The picture is built in an image surface and
// painted as a whole.
void drawSpectrum(Canvas& c, const Spectrogram& s, const SongAnalysis& a, double top, double height, double legendX) {
  const int pixels = int(c.x1 - c.x0);
  const int rows = int(height);
  const size_t columns = s.counts.size();
  // Average power per pixel column, the nearest analysed column where none falls inside.
  std::vector<double> db(size_t(pixels) * size_t(s.rows), -200.0);
  double loudest = -200.0;
  for (int x = 0; x < pixels && columns; ++x) {
    ColumnSpan span = columnsOf(a, x, pixels, columns);
    uint32_t n = 0;
    // Counts transforms, not columns, as the power of each column is a sum over its transforms.
    for (size_t k = span.first; span.any && k <= span.last; ++k) n += s.counts[k];
    if (n == 0) {
      // Searches outwards from the pixel's own column, one step further each time; at equal
      // distance the earlier column wins. If no column holds a transform, the pixel stays at -200
      // dB, the darkest colour.
      size_t k = std::min(span.first, columns - 1), best = SIZE_MAX;
      for (size_t d = 0; d < columns && best == SIZE_MAX; ++d) {
        if (k >= d && s.counts[k - d]) best = k - d;
        else if (k + d < columns && s.counts[k + d]) best = k + d;
      }
      if (best == SIZE_MAX) continue;
      span = {best, best, true};
      n = s.counts[best];
    }
    for (int r = 0; r < s.rows; ++r) {
      double p = 0.0;
      for (size_t k = span.first; k <= span.last; ++k) p += s.power[k * size_t(s.rows) + size_t(r)];
      p /= n;
      // Averages power first and converts afterwards; a mean of decibels would understate short
      // loud moments. The threshold keeps zero away from the logarithm and matches the -200 dB
      // floor.
      const double v = p > 1e-20 ? 10.0 * std::log10(p) : -200.0;
      db[size_t(x) * size_t(s.rows) + size_t(r)] = v;
      loudest = std::max(loudest, v);
    }
  }
  // Rounds the loudest value up to a full 10 dB, so a peak of -13.4 dB gives a scale from -100 to
  // -10. A silent song ends at -80. The span is always 90 dB, so dividing by it below is sound.
  const double topDb = std::ceil(std::max(loudest, -80.0) / 10.0) * 10.0;
  const double bottomDb = topDb - 90.0;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels, rows);
  unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  // Cairo requires a flush before its pixels are written directly, and mark_dirty afterwards so
  // that it takes notice of them.
  cairo_surface_flush(img);
  for (int y = 0; y < rows; ++y) {
    // Image rows run downwards and spectrogram rows upwards in frequency, hence the reversal. With
    // 250 pixels and 125 rows, y = 0 reads row 124 and y = 249 reads row 0.
    const int r = std::min(s.rows - 1, int(double(rows - 1 - y) * s.rows / rows));
    // The stride is in bytes and chosen by cairo, so each row is found through it and not through
    // the width.
    uint32_t* px = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < pixels; ++x) {
      const Rgb col = heat((db[size_t(x) * size_t(s.rows) + size_t(r)] - bottomDb) / (topDb - bottomDb));
      // CAIRO_FORMAT_RGB24 holds a pixel as a native 32-bit number with red in bits 16 to 23, so
      // this works in either byte order. Adding 0.5 rounds to the nearest level.
      px[x] = uint32_t(col.r * 255.0 + 0.5) << 16 | uint32_t(col.g * 255.0 + 0.5) << 8 | uint32_t(col.b * 255.0 + 0.5);
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_set_source_surface(c.cr, img, c.x0, top);
  cairo_paint(c.cr);
  // Drops only our reference; the context keeps its own for as long as the image is its source.
  cairo_surface_destroy(img);

  // Frequency axis.
  c.grey(0.1);
  c.text(20, top + 14, "spectrum", 12.0, true);
  c.grey(0.35);
  c.text(20, top + 30, "master output, Hz", 10.0);
  for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
    if (f < s.lowHz || f > s.highHz) continue;
    // Position on the logarithmic axis, 0 at lowHz and 1 at highHz: from 30 to 20000 Hz, 1000 Hz
    // lies at about 0.54 of the height.
    const double r = std::log(f / s.lowHz) / std::log(s.highHz / s.lowHz);
    const double y = std::floor(top + height - r * height) + 0.5;
    c.grey(0.3);
    c.line(c.x0 - 5, y, c.x0, y, 1.0);
    char label[16];
    if (f >= 1000) std::snprintf(label, sizeof label, "%gk", f / 1000);
    else std::snprintf(label, sizeof label, "%g", f);
    c.grey(0.15);
    c.text(c.x0 - 8, y + 4, label, 10.0, false, 1);
  }
  // Colour legend, drawn with a cairo gradient of the same stops.
  const double lw = 14, lx = legendX, ly = top, lh = height;
  // Runs from bottom to top, so stop 0, the quietest colour, is at the lower end like the dB
  // labels beside it.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, ly + lh, 0, ly);
  for (int i = 0; i < kHeatStops; ++i)
    cairo_pattern_add_color_stop_rgb(g, double(i) / (kHeatStops - 1), kHeat[i].r, kHeat[i].g, kHeat[i].b);
  cairo_rectangle(c.cr, lx, ly, lw, lh);
  cairo_set_source(c.cr, g);
  cairo_fill(c.cr);
  cairo_pattern_destroy(g);
  for (double d = bottomDb; d <= topDb + 1e-9; d += 10.0) {
    const double y = std::floor(ly + lh - (d - bottomDb) / (topDb - bottomDb) * lh) + 0.5;
    c.grey(0.3);
    c.line(lx + lw, y, lx + lw + 4, y, 1.0);
    c.grey(0.15);
    c.text(lx + lw + 6, y + 4, std::to_string(int(d)), 9.5);
  }
  c.text(lx + lw / 2, ly - 6, "dB", 10.0, true, 0);
}

}  // namespace

// Lays out the page, draws each panel through one Canvas so that all share the time axis, and
// writes the PNG. Returns false with `error` set when cairo cannot write it; on success `error` is
// left alone.
bool drawReport(const ReportPicture& p, const SongAnalysis& a, const Spectrogram& s, const std::string& path,
                std::string& error) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
  cairo_t* cr = cairo_create(surface);
  // The 190 pixels on the left hold labels and program names; the 80 on the right hold the
  // spectrogram's legend.
  Canvas c{cr, 190.0, double(p.width - 80), a.frames};
  c.grey(1.0);
  c.rect(0, 0, p.width, p.height);

  const double clampTop = 68, clampHeight = 12;
  const double lanesTop = 84;
  const double bottomAxis = 34, spectrumHeight = 250, voicesHeight = 100, gap = 10;
  // The panels are placed from the bottom up with fixed heights, and the lanes get what remains:
  // p.height - 488, so 412 pixels on a page 900 high. The page must be higher than 488 for the
  // lanes to have any room.
  const double spectrumTop = p.height - bottomAxis - spectrumHeight;
  const double voicesTop = spectrumTop - gap - voicesHeight;
  const double lanesHeight = voicesTop - gap - lanesTop;

  c.grey(0.05);
  c.text(20, 26, p.title, 17.0, true);
  c.grey(0.25);
  c.text(c.x1, 26, p.summary, 12.0, false, 1);
  c.grey(0.4);
  c.text(20, 44, "Lanes: each playing channel's level, -60 to 0 dB (mean square), its notes as a piano roll, channel "
         "16's syllables.  Voices: in use, 0 to 64; ticks mark stolen voices in the losing channel's colour (long: all "
         "64 busy, short: its voice limit).  Red: clamped at +-32600.", 10.0);
  c.grey(0.1);
  c.text(20, 62, "bar", 11.0, true);
  drawClamps(c, a, clampTop, clampHeight);
  drawLanes(c, p, a, lanesTop, lanesHeight);
  drawVoices(c, a, voicesTop, voicesHeight);
  // Has to follow the clamp, lane and voice panels, whose backgrounds would otherwise paint over
  // the bar lines.
  drawBars(c, p, clampTop, voicesTop + voicesHeight, 62);
  drawSpectrum(c, s, a, spectrumTop, spectrumHeight, c.x1 + 16);
  drawTimeAxis(c, a, p.height - bottomAxis + 2);

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // A surface that could not be created reports its error here too, so this one status is enough
  // to catch that case. It is a plain value and stays usable after the surface is destroyed.
  const cairo_status_t st = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  // The one picture of the process is done: give the font caches back, so that leak checkers
  // see only what is ours.
  cairo_debug_reset_static_data();
  // Comes after cairo's reset, because cairo's cached fonts hold on to fontconfig data. Both need
  // every cairo object of the process to be gone already, and both run whether or not the write
  // succeeded.
  FcFini();
  if (st != CAIRO_STATUS_SUCCESS) {
    error = path + ": cannot write the picture: " + cairo_status_to_string(st);
    return false;
  }
  return true;
}
