// Fuzz target: the instrument's state restore (the saved patch text and parameter values, in the framework's saved form), which must save again to the same state and play the same samples.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/plugin_host.h"

namespace {

// A chord with a program change and a controller on two channels, and a drum.
std::vector<fuzzhost::Event> phrase() {
  std::vector<fuzzhost::Event> e;
  auto midi = [&](uint64_t frame, uint8_t a, uint8_t b, uint8_t c) { e.push_back({frame, false, 0, 0, {a, b, c}}); };
  midi(0, 0xC1, 5, 0);
  midi(0, 0x90, 60, 100);
  midi(0, 0x91, 48, 90);
  midi(300, 0xB0, 7, 40);
  midi(900, 0x99, 36, 120);
  midi(1100, 0x80, 60, 0);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string saved(reinterpret_cast<const char*>(data), size);
  // The bank key names a file to read: not this target's concern (and a path could name a
  // device that never ends).
  if (saved.find("bank") != std::string::npos) return 0;
  std::string first, again;
  std::vector<float> a, b;
  {
    fuzzhost::Instance one(44100, 512);
    if (!one.load(saved)) return 0;
    first = one.save();
    a = one.play(phrase(), 1200, 512);
  }
  {
    fuzzhost::Instance two(44100, 512);
    if (!two.load(first)) {
      std::fprintf(stderr, "the saved state is refused\n");
      std::abort();
    }
    again = two.save();
    b = two.play(phrase(), 1200, 512);
  }
  if (again != first) {
    std::fprintf(stderr, "the state saved again differs\n--- first:\n%s\n--- again:\n%s\n", first.c_str(), again.c_str());
    std::abort();
  }
  const int64_t at = fuzzhost::firstDifference(a, b);
  if (at >= 0) {
    std::fprintf(stderr, "the restored state plays differently from frame %lld\n", static_cast<long long>(at));
    std::abort();
  }
  return 0;
}
