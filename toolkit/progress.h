// One progress line on stderr for long renders (position, percent, speed), drawn only when
// stderr is a terminal.
#pragma once
#include <chrono>
#include <cstdint>

struct ProgressLine {
  bool enabled = false;
  const char* verb = "rendering";
  int32_t rate = 44100;
  uint64_t expectedFrames = 0;  // 0: unknown, no percent
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::time_point shown;
};

// Starts the clock; the line is drawn only if stderr is a terminal.
void progressBegin(ProgressLine& p, const char* verb, int32_t rate, uint64_t expectedFrames);
// Redraws the line for `frames` rendered so far, at most ten times a second.
void progressUpdate(ProgressLine& p, uint64_t frames);
// Clears the line (if drawn) and returns the seconds since progressBegin.
double progressEnd(ProgressLine& p);

// Frames from the start position to the end of the song's last tick, by the timing table of
// the loaded Player (0 when it has none): what a render is expected to take before the tails.
uint64_t songFramesFrom(int32_t startMs, int32_t rate);
