// Offline render into a WAV file, with the end rule, the fade, threads and the progress line.
#include "tools/render_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/player.h"
#include "synth/engine.h"
#include "tools/options.h"
#include "toolkit/chunk_writer.h"
#include "toolkit/progress.h"
#include "toolkit/render_pool.h"
#include "toolkit/song_clock.h"
#include "toolkit/wav_writer.h"

namespace {

// Frames per playerRender call: fixed, so that a render is the same whatever the machine.
constexpr uint32_t kChunkFrames = 1024;
// -96 dBFS: the end of a render without --seconds is a second below this.
constexpr float kSilence = 1.5848932e-05f;

}  // namespace

int renderToWav(const uint8_t* image, const RenderRequest& r) {
  const char* path = r.outPath.c_str();
  const int64_t rate = r.rate;
  const uint64_t limit = r.seconds >= 0.0 ? uint64_t(std::llround(r.seconds * double(rate))) : UINT64_MAX;
  // A WAV file's sizes are 32-bit: refuse a render whose data would not fit rather than
  // write a file with wrapped sizes.
  const uint64_t maxFrames = (0xFFFFFFFFull - 58) / (r.floatSamples ? 8 : 4);
  if (r.seconds >= 0.0 && limit > maxFrames) {
    std::fprintf(stderr, "%s: %g s at %lld Hz exceed the 4 GiB a WAV file can hold\n", path, r.seconds,
                 static_cast<long long>(rate));
    return 1;
  }
  playerFixSeed(int64_t(r.seed));
  // The voices of each block are shared among the threads; the samples are the same for any count.
  static RenderPool pool;
  RenderPoolRunning running(pool, r.threads);
  playerSetWorkers(r.threads > 1 ? &pool.workers : nullptr);
  // No one watches the meters of a render into a file.
  gPlayer.meterMode = kMeterNone;
  playerLoad(image, r.rate);
  playerStart(r.startMs);
  if (r.startMs > 0 && !playerIsPlaying()) {
    const double end = double(songFramesFrom(0, r.rate)) / r.rate;
    std::fprintf(stderr, "songtool render: --start %d ms lies past the end of the song, which ends at %d:%04.1f\n",
                 int(r.startMs), int(end / 60.0), end - 60.0 * int(end / 60.0));
    return 1;
  }
  WavWriter wav;
  if (!wavOpen(wav, path, r.rate, r.floatSamples)) {
    std::fprintf(stderr, "%s: cannot open for writing: %s\n", path, std::strerror(errno));
    return 1;
  }

  const uint64_t fadeFrame = r.fadeAt >= 0 ? uint64_t(r.fadeAt) * uint64_t(rate) / 1000 : UINT64_MAX;
  const uint64_t tailLimit = 30 * uint64_t(rate);
  ProgressLine progress;
  progressBegin(progress, "rendering", r.rate, r.seconds >= 0.0 ? limit : songFramesFrom(r.startMs, r.rate));
  // The file is written and hashed on a thread of its own while the next chunk renders.
  ChunkWriter writer;
  chunkWriterStart(writer, wav, kChunkFrames);
  uint64_t rendered = 0;
  uint64_t quietFrames = 0;  // frames since the output last rose above -96 dBFS
  uint64_t sinceEnd = 0;     // frames since the transport left Playing
  while (rendered < limit) {
    if (r.seconds < 0.0 && !playerIsPlaying() && (quietFrames >= uint64_t(rate) || sinceEnd >= tailLimit)) break;
    uint64_t n = kChunkFrames;
    if (limit - rendered < n) n = limit - rendered;
    if (rendered + n > maxFrames) {
      chunkWriterFinish(writer);
      progressEnd(progress);
      std::fprintf(stderr, "%s: the render exceeds the 4 GiB a WAV file can hold\n", path);
      return 1;
    }
    // The fade request falls between two calls, so the call is split there.
    if (rendered < fadeFrame && fadeFrame - rendered < n) n = fadeFrame - rendered;
    if (rendered == fadeFrame) playerFade(r.fadeMs);
    const bool wasPlaying = playerIsPlaying();
    float* buffer = chunkWriterBuffer(writer);
    playerRender(buffer, uint32_t(n), 0);
    uint64_t loudEnd = 0;  // frames up to and including the last loud one of this call
    for (size_t i = 2 * size_t(n); i-- > 0;)
      if (std::fabs(buffer[i]) >= kSilence) {
        loudEnd = i / 2 + 1;
        break;
      }
    chunkWriterCommit(writer, uint32_t(n));
    quietFrames = loudEnd != 0 ? n - loudEnd : quietFrames + n;
    if (!wasPlaying) sinceEnd += n;
    rendered += n;
    progressUpdate(progress, rendered);
  }
  const uint64_t hash = chunkWriterFinish(writer);
  const double elapsed = progressEnd(progress);
  if (!wavClose(wav)) {
    std::fprintf(stderr, "%s: write failed\n", path);
    return 1;
  }
  const double audio = double(rendered) / double(rate);
  std::printf("%s: %llu frames, %.3f s at %lld Hz, %s\n", path, static_cast<unsigned long long>(rendered), audio,
              static_cast<long long>(rate), r.floatSamples ? "32-bit float" : "16-bit PCM");
  std::printf("fnv1a64 %016llx\n", static_cast<unsigned long long>(hash));
  // The thread count the render had and how often it used them: a busy machine, or blocks
  // too small to share, keep the work on one thread.
  char threads[64] = "on 1 thread";
  if (r.threads > 1)
    std::snprintf(threads, sizeof threads, "on up to %d threads, %.0f%% of blocks shared", r.threads,
                  pool.runs > 0 ? 100.0 * double(pool.sharedRuns) / double(pool.runs) : 0.0);
  std::fprintf(stderr, "speed: %.1fx real time %s\n", elapsed > 0.0 ? audio / elapsed : 0.0, threads);
  return 0;
}

bool startOption(const CommandLine& args, const uint8_t* image, int32_t rate, int32_t& ms) {
  ms = 0;
  if (!args.has("--start")) return true;
  playerLoad(image, rate);
  const uint32_t count = playerBuildTimingTable();
  const std::vector<BeatPoint> beats = songBeats(gPlayer.song, playerTimingTable(), count);
  std::string error;
  if (parseSongPosition(args.value("--start"), beats, ms, error)) return true;
  args.fail("--start " + error);
  return false;
}
