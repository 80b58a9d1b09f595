// Progress line of render and report: "rendering  1:02.3 of 2:21.9  44%  63.1x real time".
#include "toolkit/progress.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "player/player.h"

namespace {

void clock(char* out, size_t size, double seconds) {
  const int minutes = int(seconds / 60.0);
  std::snprintf(out, size, "%d:%04.1f", minutes, seconds - minutes * 60.0);
}

}  // namespace

void progressBegin(ProgressLine& p, const char* verb, int32_t rate, uint64_t expectedFrames) {
  p.enabled = isatty(2) != 0;
  p.verb = verb;
  // A rate of at least 1 keeps the divisions in progressUpdate defined.
  p.rate = rate > 0 ? rate : 1;
  p.expectedFrames = expectedFrames;
  p.began = std::chrono::steady_clock::now();
  // Counting from the start holds back the first drawing, so a render shorter than 100 ms shows no
  // line.
  p.shown = p.began;
}

void progressUpdate(ProgressLine& p, uint64_t frames) {
  if (!p.enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - p.shown < std::chrono::milliseconds(100)) return;
  p.shown = now;
  const double elapsed = std::chrono::duration<double>(now - p.began).count();
  const double audio = double(frames) / double(p.rate);
  char at[32], of[40] = "", percent[16] = "";
  clock(at, sizeof at, audio);
  if (p.expectedFrames != 0) {
    char total[32];
    clock(total, sizeof total, double(p.expectedFrames) / double(p.rate));
    std::snprintf(of, sizeof of, " of %s", total);
    // Frames past the expected end are the fading tails, shown by a word instead of a percentage
    // above 100.
    if (frames < p.expectedFrames)
      std::snprintf(percent, sizeof percent, "  %3d%%", int(100.0 * double(frames) / double(p.expectedFrames)));
    else
      std::snprintf(percent, sizeof percent, "  tail");
  }
  // The carriage return redraws in place, and the escape sequence erases what a longer earlier
  // line left behind.
  std::fprintf(stderr, "\r%s %s%s%s  %.1fx real time\033[K", p.verb, at, of, percent,
               elapsed > 0.0 ? audio / elapsed : 0.0);
  std::fflush(stderr);
}

double progressEnd(ProgressLine& p) {
  if (p.enabled) std::fprintf(stderr, "\r\033[K");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - p.began).count();
}

uint64_t songFramesFrom(int32_t startMs, int32_t rate) {
  const uint32_t count = playerBuildTimingTable();
  const TimingEntry* table = playerTimingTable();
  if (count == 0 || !table) return 0;
  // Widened to 64 bits because the product outgrows 32: 141900 ms at 44100 gives 6257790000, then
  // 6257790 frames. A start at or past the end gives 0, which progressUpdate takes as unknown.
  const int64_t ms = int64_t(table[count - 1].time) - startMs;
  return ms > 0 ? uint64_t(ms) * uint64_t(rate) / 1000 : 0;
}
