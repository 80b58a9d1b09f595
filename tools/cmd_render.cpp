// songtool render: offline render through the Player into a WAV file, reproducible to the bit.
#include <cstdio>
#include <string>
#include <vector>

#include "player/player.h"
#include "tools/command.h"
#include "tools/render_file.h"
#include "toolkit/image_loader.h"
#include "toolkit/render_pool.h"
#include "toolkit/song_sources.h"

namespace {

// Turns the command line into a RenderRequest, loads the song and hands both to renderToWav, whose
// result is the exit status. Numbers are checked first, then options that depend on each other,
// then the output size, so a mistake there ends the command before a song is read. The start
// position waits for the loaded song, because startOption works on its image.
const CommandSpec kSpec{
    "render", "SONG OUT.wav", 2, 2, "renders the song offline into a WAV file, the same to the bit on every machine",
    withSourceOptions({
        {"--rate", "HZ", "sample rate, 1 to 96468 (default 44100)"},
        {"--start", "POS", "starts at POS: milliseconds, M:SS, BAR:BEAT or BAR.BEAT (default the first event)"},
        {"--seconds", "S", "renders exactly S seconds (default: until the song has ended and a second is quiet)"},
        {"--fade-at", "MS", "fades out once MS of output are rendered"},
        {"--fade-ms", "MS", "the fade's length (default 1000; needs --fade-at)"},
        {"--float", nullptr, "writes 32-bit float samples instead of 16-bit PCM"},
        {"--seed", "N", "the sample-and-hold seed, 0 to 4294967295 (default 0)"},
        {"--lanes", "W", "renders at lane width 1, 4 or 8 (the same samples)"},
        {"--threads", "N", "renders on up to N threads, 1 to 64 (default the idle processors, at most 8; the same samples)"},
    }),
    "stdout gets 'OUT.wav: FRAMES frames, SECONDS s at RATE Hz, FORMAT' and 'fnv1a64 HASH', the hash of\n"
    "the float output; stderr gets the speed and the threads used (and a progress line on a terminal)."};

int renderCommand(const CommandLine& args) {
  long long rate = 44100, fadeAt = -1, fadeMs = 1000, seed = 0, width = 0;
  long long threads = renderPoolDefaultThreads();
  double seconds = -1.0;
  // An option left out passes its check and keeps the value set above, so seconds stays at -1.0,
  // which cannot be typed. The || stops at the first mistake, which integer() or number() has
  // already printed.
  if (!args.integer("--rate", 1, kMaxSampleRate, rate, "a rate from 1 to 96468 Hz") ||
      !args.integer("--fade-at", 0, 2147483647, fadeAt, "milliseconds (0 or more)") ||
      !args.integer("--fade-ms", 1, 2147483647, fadeMs, "milliseconds (1 or more)") ||
      !args.integer("--seed", 0, 4294967295ll, seed, "a number from 0 to 4294967295") ||
      !args.integer("--threads", 1, 64, threads, "a thread count from 1 to 64") ||
      !args.number("--seconds", 0.0, 86400.0, seconds, "seconds (0 to 86400)"))
    return 1;
  if (args.has("--lanes")) {
    const std::string what = "a lane width this build renders at (" + laneWidthsText() + ")";
    if (!args.integer("--lanes", 1, 8, width, what.c_str())) return 1;
    if (!playerSetLaneWidth(int32_t(width))) return args.fail("--lanes takes " + what + ", not '" + args.value("--lanes") + "'");
  }
  // fadeMs is 1000 by default, so its value can't tell whether it was typed; has() can.
  if (args.has("--fade-ms") && !args.has("--fade-at"))
    return args.fail("--fade-ms sets the length of the fade --fade-at starts; give both");
  RenderRequest request;
  request.outPath = args.arguments()[1];
  request.rate = int32_t(rate);
  request.seconds = seconds;
  request.fadeAt = fadeAt;
  request.fadeMs = int32_t(fadeMs);
  request.floatSamples = args.has("--float");
  request.seed = uint32_t(seed);
  request.threads = int(threads);
  // A frame is two samples: 8 bytes as float, 4 as 16-bit. At 4 bytes, (4294967295 - 58) / 4 gives
  // 1073741809 frames, about 24348 s at 44100 Hz, so --seconds 86400 is refused at that rate.
  // Without --seconds the test is skipped.
  const uint64_t maxFrames = (0xFFFFFFFFull - 58) / (request.floatSamples ? 8 : 4);
  if (seconds >= 0.0 && double(seconds) * double(rate) > double(maxFrames)) {
    std::fprintf(stderr, "%s: %g s at %lld Hz exceed the 4 GiB a WAV file can hold\n", request.outPath.c_str(),
                 seconds, rate);
    return 1;
  }

  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  std::vector<std::string> warnings;
  const bool loaded = loadSongInput(args.arguments()[0], songSourcesFrom(args), int32_t(rate), song, nullptr,
                                    warnings, error);
  // Warnings come out before the result is looked at, so a failed load shows them too.
  for (const std::string& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  if (!loaded) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!startOption(args, song.bytes.data(), request.rate, request.startMs)) return 1;
  return renderToWav(song.bytes.data(), request);
}

}  // namespace

// Runs at static initialisation; kSpec stands above it in the same file and is therefore built
// first.
SONGTOOL_COMMAND(kSpec, renderCommand);
