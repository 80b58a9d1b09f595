// songtool render: offline render through the Player into a WAV file, reproducible to the bit.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/player.h"
#include "tools/command.h"
#include "toolkit/chunk_writer.h"
#include "toolkit/image_loader.h"
#include "toolkit/progress.h"
#include "toolkit/song_sources.h"
#include "toolkit/render_pool.h"
#include "toolkit/wav_writer.h"

namespace {

// Frames per playerRender call: fixed, so that a render is the same whatever the machine.
constexpr uint32_t kChunkFrames = 1024;
// -96 dBFS: the end of a render without --seconds is a second below this.
constexpr float kSilence = 1.5848932e-05f;

const char kUsage[] =
    "usage: songtool render SONG.img|SONG.mid OUT.wav [--patches P.txt [--settings S.txt] [--lyrics L.txt] "
    "[--default-patch NAME]] [--rate HZ] [--start MS] [--seconds S] [--fade-at MS [--fade-ms MS]] [--float] "
    "[--seed N] [--lanes W] [--threads N]";

bool parseInt(const char* text, long long low, long long high, long long& out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (!*text || *end || errno || v < low || v > high) return false;
  out = v;
  return true;
}

int renderCommand(int argc, char** argv) {
  const char* paths[2] = {nullptr, nullptr};
  int pathCount = 0;
  long long rate = 44100, start = 0, fadeAt = -1, fadeMs = 1000, seed = 0;
  long long threads = renderPoolDefaultThreads();
  double seconds = -1.0;
  bool floatSamples = false, fadeMsGiven = false;
  SongSources sources;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    std::string optionError;
    if (takeSourceOption(argc, argv, i, sources, optionError)) {
      if (optionError.empty()) continue;
      std::fprintf(stderr, "songtool render: %s\n", optionError.c_str());
      return 1;
    }
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "songtool render: %s takes %s, not '%s'\n", a, what, value ? value : "");
      return 1;
    };
    if (std::strcmp(a, "--float") == 0) {
      floatSamples = true;
    } else if (std::strcmp(a, "--rate") == 0) {
      if (!value || !parseInt(value, 1, kMaxSampleRate, rate)) return bad("a rate from 1 to 96468 Hz");
      ++i;
    } else if (std::strcmp(a, "--start") == 0) {
      if (!value || !parseInt(value, 0, 2147483647, start)) return bad("milliseconds (0 or more)");
      ++i;
    } else if (std::strcmp(a, "--fade-at") == 0) {
      if (!value || !parseInt(value, 0, 2147483647, fadeAt)) return bad("milliseconds (0 or more)");
      ++i;
    } else if (std::strcmp(a, "--fade-ms") == 0) {
      if (!value || !parseInt(value, 1, 2147483647, fadeMs)) return bad("milliseconds (1 or more)");
      fadeMsGiven = true;
      ++i;
    } else if (std::strcmp(a, "--seed") == 0) {
      if (!value || !parseInt(value, 0, 4294967295ll, seed)) return bad("a number from 0 to 4294967295");
      ++i;
    } else if (std::strcmp(a, "--threads") == 0) {
      if (!value || !parseInt(value, 1, 64, threads)) return bad("a thread count from 1 to 64");
      ++i;
    } else if (std::strcmp(a, "--lanes") == 0) {
      long long width = 0;
      if (!value || !parseInt(value, 1, 8, width) || !playerSetLaneWidth(int32_t(width))) {
        const std::string what = "a lane width this build renders at (" + laneWidthsText() + ")";
        return bad(what.c_str());
      }
      ++i;
    } else if (std::strcmp(a, "--seconds") == 0) {
      char* end = nullptr;
      seconds = value ? std::strtod(value, &end) : -1.0;
      if (!value || !*value || *end || !(seconds >= 0.0) || seconds > 86400.0) return bad("seconds (0 to 86400)");
      ++i;
    } else if (a[0] != '-' && pathCount < 2) {
      paths[pathCount++] = a;
    } else {
      if (a[0] == '-') std::fprintf(stderr, "songtool render: unknown option '%s'\n", a);
      std::fprintf(stderr, "%s\n", kUsage);
      return 1;
    }
  }
  if (pathCount != 2) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 1;
  }
  if (fadeAt < 0 && fadeMsGiven) {
    std::fprintf(stderr, "songtool render: --fade-ms sets the length of the fade --fade-at starts; give both\n");
    return 1;
  }
  const uint64_t limit = seconds >= 0.0 ? uint64_t(std::llround(seconds * double(rate))) : UINT64_MAX;
  // A WAV file's sizes are 32-bit: refuse a render whose data would not fit rather than
  // write a file with wrapped sizes.
  const uint64_t maxFrames = (0xFFFFFFFFull - 58) / (floatSamples ? 8 : 4);
  if (seconds >= 0.0 && limit > maxFrames) {
    std::fprintf(stderr, "%s: %g s at %lld Hz exceed the 4 GiB a WAV file can hold\n", paths[1], seconds, rate);
    return 1;
  }
  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  std::vector<std::string> warnings;
  const bool loaded = loadSongInput(paths[0], sources, int32_t(rate), song, nullptr, warnings, error);
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!loaded) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  WavWriter wav;
  if (!wavOpen(wav, paths[1], int32_t(rate), floatSamples)) {
    std::fprintf(stderr, "%s: cannot open for writing: %s\n", paths[1], std::strerror(errno));
    return 1;
  }

  playerFixSeed(int64_t(uint32_t(seed)));
  // The voices of each block are shared among the threads; the samples are the same for any count.
  static RenderPool pool;
  RenderPoolRunning running(pool, int(threads));
  playerSetWorkers(threads > 1 ? &pool.workers : nullptr);
  playerLoad(song.bytes.data(), int32_t(rate));
  playerStart(int32_t(start));

  const uint64_t fadeFrame = fadeAt >= 0 ? uint64_t(fadeAt) * uint64_t(rate) / 1000 : UINT64_MAX;
  const uint64_t tailLimit = 30 * uint64_t(rate);
  ProgressLine progress;
  progressBegin(progress, "rendering", int32_t(rate),
                seconds >= 0.0 ? limit : songFramesFrom(int32_t(start), int32_t(rate)));
  // With several threads the file is written and hashed on one more while the next chunk renders.
  ChunkWriter writer;
  chunkWriterStart(writer, wav, kChunkFrames, threads > 1);
  uint64_t rendered = 0;
  uint64_t quietFrames = 0;  // frames since the output last rose above -96 dBFS
  uint64_t sinceEnd = 0;     // frames since the transport left Playing
  while (rendered < limit) {
    if (seconds < 0.0 && !playerIsPlaying() && (quietFrames >= uint64_t(rate) || sinceEnd >= tailLimit)) break;
    uint64_t n = kChunkFrames;
    if (limit - rendered < n) n = limit - rendered;
    if (rendered + n > maxFrames) {
      chunkWriterFinish(writer);
      progressEnd(progress);
      std::fprintf(stderr, "%s: the render exceeds the 4 GiB a WAV file can hold\n", paths[1]);
      return 1;
    }
    // The fade request falls between two calls, so the call is split there.
    if (rendered < fadeFrame && fadeFrame - rendered < n) n = fadeFrame - rendered;
    if (rendered == fadeFrame) playerFade(int32_t(fadeMs));
    const bool wasPlaying = playerIsPlaying();
    float* buffer = chunkWriterBuffer(writer);
    playerRender(buffer, uint32_t(n), 0);
    uint64_t loudEnd = 0;  // frames up to and including the last loud one of this call
    for (size_t i = 0; i < 2 * size_t(n); ++i)
      if (std::fabs(buffer[i]) >= kSilence) loudEnd = i / 2 + 1;
    chunkWriterCommit(writer, uint32_t(n));
    quietFrames = loudEnd != 0 ? n - loudEnd : quietFrames + n;
    if (!wasPlaying) sinceEnd += n;
    rendered += n;
    progressUpdate(progress, rendered);
  }
  const uint64_t hash = chunkWriterFinish(writer);
  const double elapsed = progressEnd(progress);
  if (!wavClose(wav)) {
    std::fprintf(stderr, "%s: write failed\n", paths[1]);
    return 1;
  }
  const double audio = double(rendered) / double(rate);
  std::printf("%s: %llu frames, %.3f s at %lld Hz, %s\n", paths[1], static_cast<unsigned long long>(rendered), audio,
              rate, floatSamples ? "32-bit float" : "16-bit PCM");
  std::printf("fnv1a64 %016llx\n", static_cast<unsigned long long>(hash));
  std::fprintf(stderr, "speed: %.1fx real time\n", elapsed > 0.0 ? audio / elapsed : 0.0);
  return 0;
}

}  // namespace

SONGTOOL_COMMAND("render", "render SONG.img|SONG.mid OUT.wav [--patches P.txt ...] [--rate HZ] [--start MS] "
                 "[--seconds S] [--fade-at MS [--fade-ms MS]] [--float] [--seed N] [--lanes W] [--threads N]",
                 renderCommand);
