// Fuzz target: the instrument's MIDI input and parameter changes, at varied rates, played in two block sizes that must give the same samples.
// Input: a rate, two block sizes, then records of a frame step and a MIDI message (any bytes:
// running status, system messages, truncated ones) or a parameter change (any index, any
// value), played through the CLAP plugin as a host would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/plugin_host.h"
#include "plugin/plugin_params.h"

namespace {

constexpr double kRates[8] = {44100, 48000, 96000, 22050, 8000, 96468, 11025, 1000};
constexpr uint32_t kBlocks[8] = {1, 7, 64, 128, 129, 500, 1000, 4096};
constexpr uint64_t kMaxFrames = 4000;  // some thirty of the engine's blocks: enough to reach every path, fast enough to fuzz

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const double rate = kRates[data[0] & 7];
  const uint32_t blockA = kBlocks[data[1] & 7], blockB = kBlocks[data[2] & 7];
  std::vector<fuzzhost::Event> events;
  uint64_t frame = 0;
  for (size_t at = 3; at + 2 <= size && frame < kMaxFrames;) {
    frame += uint64_t(data[at++]) * 8;
    const uint8_t kind = data[at++];
    fuzzhost::Event e{frame, false, 0, 0, {0, 0, 0}};
    if (kind & 0x80) {
      // A parameter change: any index (ones past the last are ignored), any value.
      if (at + 2 > size) break;
      e.param = true;
      e.index = (uint32_t(kind & 0x7f) << 8 | data[at++]) % (kParamCount + 4);
      e.value = double(int8_t(data[at++])) * 1.5;
    } else {
      const size_t n = 1 + kind % 3;
      for (size_t k = 0; k < n && at < size; ++k) e.midi[k] = data[at++];
    }
    if (frame < kMaxFrames) events.push_back(e);
  }
  const uint64_t total = frame < kMaxFrames ? frame + 600 : kMaxFrames + 600;
  std::vector<float> a, b;
  {
    fuzzhost::Instance one(rate, blockA > blockB ? blockA : blockB);
    a = one.play(events, total, blockA);
  }
  {
    fuzzhost::Instance two(rate, blockA > blockB ? blockA : blockB);
    b = two.play(events, total, blockB);
  }
  const int64_t at = fuzzhost::firstDifference(a, b);
  if (at >= 0) {
    std::fprintf(stderr, "blocks of %u and %u frames at %g Hz differ from frame %lld\n", blockA, blockB, rate,
                 static_cast<long long>(at));
    std::abort();
  }
  return 0;
}
