// One render of a song with what a musician looks for along it: channel levels, voices in
// use and stolen, program changes, output peak, RMS and the samples the 16-bit conversion
// limits. The render is the one `songtool render` makes, to the bit.
#pragma once
#include <cstdint>
#include <vector>

#include "toolkit/progress.h"

inline constexpr int kAnalysisChannels = 16;

struct StealMark {
  uint64_t frame;  // output frame of the sequencer step whose note took the voice
  int channel;     // the channel that lost the voice
  uint32_t count;  // voices it lost in that step
  bool poolFull;   // taken because all 64 voices were busy, not by the taking channel's voice limit
};

struct ProgramMark {
  uint64_t frame;
  int channel;
  int program;
};

struct SongAnalysis {
  int32_t rate = 44100;
  uint32_t columnFrames = 1024;  // frames per column of the series below
  // Per column: the highest mean-square meter reading (the louder side) of each channel while
  // it held voices (columns × 16, 0 where it held none); the most voices at once; the samples
  // the 16-bit conversion limited.
  std::vector<float> levels;
  std::vector<uint8_t> voices;
  std::vector<uint32_t> clamps;
  std::vector<StealMark> steals;
  std::vector<ProgramMark> programs;  // each channel's program at its first step and every change
  bool channelPlays[kAnalysisChannels] = {};  // held a voice at some point
  uint64_t frames = 0;
  uint64_t hash = 0;      // FNV-1a 64 of the float output, as render prints it
  uint64_t endFrame = 0;  // frame at which the transport left Playing
  uint32_t firstTick = 0;  // tick of the first sequencer step, heard at frame 0
  float peak = 0.0f;       // largest magnitude of a sample
  double sumSquares = 0.0;
  uint64_t clampedSamples = 0;
  int maxVoices = 0;
  uint64_t maxVoicesFrame = 0;
  uint32_t limitSteals[kAnalysisChannels] = {};  // by the channel that lost the voice
  uint32_t poolSteals[kAnalysisChannels] = {};
};

// Called with every rendered stretch of interleaved stereo frames, in order.
using SampleSink = void (*)(void* context, const float* frames, uint32_t count);

// Loads the image into the Player and renders it from the start, with the sample-and-hold seed
// at 0 and the end rule of `songtool render` (the transport has left Playing and the output
// has been below -96 dBFS for a second, or 30 s after it left Playing), and fills `out`.
// columnFrames is rounded up to a multiple of the render's 1024-frame calls. The image must
// outlive the Player's use of it.
void analyseSong(SongAnalysis& out, const uint8_t* image, int32_t rate, uint32_t columnFrames, SampleSink sink,
                 void* sinkContext, ProgressLine* progress);
