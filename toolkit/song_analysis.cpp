// The report's render: playerRender in 1024-frame calls, a step observer for voices, steals
// and programs, and the meters and output samples after every call.
#include "toolkit/song_analysis.h"

#include <cmath>

#include "player/player.h"
#include "synth/engine.h"
#include "toolkit/wav_writer.h"

namespace {

constexpr uint32_t kChunkFrames = 1024;   // as render, so that the samples are render's
constexpr float kSilence = 1.5848932e-05f;  // -96 dBFS

// Holds the readings of the previous step, since afterStep finds steals and program changes by
// comparing the engine's running values with them.
struct Observer {
  SongAnalysis* out;
  bool first = true;
  uint32_t limitSteals[kAnalysisChannels] = {};
  uint32_t poolSteals[kAnalysisChannels] = {};
  int32_t programs[kAnalysisChannels] = {};
};

// Levels hold 16 cells per column, so growing at the end leaves earlier columns in place: column 3
// needs 64 cells.
void growTo(SongAnalysis& a, size_t column) {
  if (a.voices.size() > column) return;
  a.voices.resize(column + 1, 0);
  a.clamps.resize(column + 1, 0);
  a.levels.resize((column + 1) * kAnalysisChannels, 0.0f);
}

void noteVoices(SongAnalysis& a, uint64_t frame) {
  int32_t counts[kAnalysisChannels + 1];
  engineGetVoiceCounts(gPlayer.engine, counts);
  const size_t column = size_t(frame / a.columnFrames);
  growTo(a, column);
  if (counts[kAnalysisChannels] > a.voices[column]) a.voices[column] = uint8_t(counts[kAnalysisChannels]);
  // The strict comparison keeps the earliest frame at which the highest count was reached.
  if (counts[kAnalysisChannels] > a.maxVoices) {
    a.maxVoices = counts[kAnalysisChannels];
    a.maxVoicesFrame = frame;
  }
  for (int c = 0; c < kAnalysisChannels; ++c)
    if (counts[c] > 0) a.channelPlays[c] = true;
}

void afterStep(const Player& p, void* context) {
  Observer& o = *static_cast<Observer*>(context);
  SongAnalysis& a = *o.out;
  const uint64_t frame = p.framePosition;
  if (o.first) a.firstTick = p.sequencer.currentTick;
  uint32_t limitSteals[kAnalysisChannels], poolSteals[kAnalysisChannels];
  int32_t programs[kAnalysisChannels];
  engineGetVoiceSteals(gPlayer.engine, limitSteals, poolSteals);
  engineGetPrograms(gPlayer.engine, programs);
  for (int c = 0; c < kAnalysisChannels; ++c) {
    // The engine's counts run on from step to step, so a mark takes the difference: 3 before and 5
    // now records 2 lost voices.
    if (poolSteals[c] != o.poolSteals[c]) {
      a.steals.push_back(StealMark{frame, c, poolSteals[c] - o.poolSteals[c], true});
      o.poolSteals[c] = a.poolSteals[c] = poolSteals[c];
    }
    if (limitSteals[c] != o.limitSteals[c]) {
      a.steals.push_back(StealMark{frame, c, limitSteals[c] - o.limitSteals[c], false});
      o.limitSteals[c] = a.limitSteals[c] = limitSteals[c];
    }
    // The first step marks every channel, even one on program 0, which would otherwise match the
    // zeroed starting value.
    if (o.first || programs[c] != o.programs[c]) {
      a.programs.push_back(ProgramMark{frame, c, programs[c]});
      o.programs[c] = programs[c];
    }
  }
  o.first = false;
  // Counting here as well as after each call catches peaks that rise and fall within 1024 frames.
  noteVoices(a, frame);
}

}  // namespace

void analyseSong(SongAnalysis& a, const uint8_t* image, int32_t rate, uint32_t columnFrames, SampleSink sink,
                 void* sinkContext, ProgressLine* progress) {
  a = SongAnalysis{};
  a.rate = rate;
  // Rounding up, 1500 to 2048 for example, means no render call straddles two columns, so its
  // clamps and levels belong to one.
  a.columnFrames = (columnFrames + kChunkFrames - 1) / kChunkFrames * kChunkFrames;
  if (a.columnFrames == 0) a.columnFrames = kChunkFrames;
  a.hash = kFnvOffset;

  Observer observer;
  observer.out = &a;
  playerFixSeed(0);
  gPlayer.meterMode = 1;  // mean square, handed to the engine at every initialisation
  playerLoad(image, rate);
  // Set before playerStart so that playback has no step the observer misses.
  gPlayer.stepObserver = afterStep;
  gPlayer.stepObserverContext = &observer;
  playerStart(0);

  std::vector<float> buffer(2 * kChunkFrames);
  uint64_t quietFrames = 0, sinceEnd = 0;
  const uint64_t tailLimit = 30 * uint64_t(rate);
  bool ended = false;
  for (;;) {
    const bool playing = playerIsPlaying();
    if (!playing && !ended) {
      ended = true;
      a.endFrame = a.frames;
    }
    // Silence is also counted while the song plays, so one that ends on a second of silence stops
    // here at once. The 30 s limit ends a tail that never falls quiet.
    if (!playing && (quietFrames >= uint64_t(rate) || sinceEnd >= tailLimit)) break;
    playerRender(buffer.data(), kChunkFrames, 0);
    // Passing the previous hash back in makes the result that of the whole output as one stream.
    a.hash = fnv1a64(buffer.data(), sizeof(float) * 2 * kChunkFrames, a.hash);
    if (sink) sink(sinkContext, buffer.data(), kChunkFrames);

    const size_t column = size_t(a.frames / a.columnFrames);
    growTo(a, column);
    uint64_t loudEnd = 0;
    uint32_t clamped = 0;
    for (size_t i = 0; i < 2 * size_t(kChunkFrames); ++i) {
      const float s = buffer[i];
      const float m = std::fabs(s);
      // Samples are interleaved, so i / 2 is the frame. If sample 2001 is the last loud one,
      // loudEnd is 1001 and 23 quiet frames follow.
      if (m >= kSilence) loudEnd = i / 2 + 1;
      if (m > a.peak) a.peak = m;
      a.sumSquares += double(s) * double(s);
      const float x = s * 32768.0f;
      clamped += x > 32600.0f || x < -32600.0f;
    }
    a.clamps[column] += clamped;
    a.clampedSamples += clamped;
    // A loud sample restarts the count from the frames after it; a wholly quiet call adds to the
    // run.
    quietFrames = loudEnd != 0 ? kChunkFrames - loudEnd : quietFrames + kChunkFrames;
    if (!playing) sinceEnd += kChunkFrames;
    a.frames += kChunkFrames;

    int32_t counts[kAnalysisChannels + 1];
    engineGetVoiceCounts(gPlayer.engine, counts);
    for (int c = 0; c < kAnalysisChannels; ++c) {
      // A channel without voices is skipped, so its meter reading cannot enter a column where it
      // held none.
      if (counts[c] == 0) continue;
      float l, r;
      engineGetChannelLevel(gPlayer.engine, c, l, r);
      const float level = l > r ? l : r;
      float& cell = a.levels[column * kAnalysisChannels + size_t(c)];
      if (level > cell) cell = level;
    }
    // The frame count has already advanced, so the last rendered frame is one less; without that,
    // a call that fills a column would count towards the next.
    noteVoices(a, a.frames - 1);
    if (progress) progressUpdate(*progress, a.frames);
  }
  if (!ended) a.endFrame = a.frames;
  // The observer lives on this function's stack, so the Player must not keep a pointer to it after
  // the return.
  gPlayer.stepObserver = nullptr;
  gPlayer.stepObserverContext = nullptr;
}
