// Whole-song render of the shipped song through the Player, by lane width and thread count;
// reports the real-time factor (seconds of music per second of rendering).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "player/player.h"
#include "toolkit/image_loader.h"
#include "toolkit/render_pool.h"

namespace {

void BM_ShippedSong(benchmark::State& st) {
  const int lanes = static_cast<int>(st.range(0));
  const int threads = static_cast<int>(st.range(1));
  static LoadedSong song;  // the Player keeps a reference to the image
  std::string error;
  if (!loadSongImage(std::string(BW_SOURCE_DIR) + "/songs/brackwater/brackwater.img", song, error)) {
    st.SkipWithError(error.c_str());
    return;
  }
  if (!playerSetLaneWidth(lanes)) {
    st.SkipWithError("this build or processor has no render at that lane width");
    return;
  }
  RenderPool pool;
  RenderPoolRunning running(pool, threads);
  playerSetWorkers(threads > 1 ? &pool.workers : nullptr);
  playerFixSeed(0);
  std::vector<float> buffer(2 * 1024);
  double music = 0.0, spent = 0.0;
  for (auto _ : st) {
    playerLoad(song.bytes.data(), 44100);
    playerStart(0);
    const auto began = std::chrono::steady_clock::now();
    uint64_t frames = 0;
    while (playerIsPlaying()) {
      playerRender(buffer.data(), 1024, 0);
      frames += 1024;
    }
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    music += static_cast<double>(frames) / 44100.0;
    benchmark::DoNotOptimize(buffer[0]);
  }
  playerSetWorkers(nullptr);
  playerSetLaneWidth(0);
  st.counters["realtime_x"] = spent > 0.0 ? music / spent : 0.0;
}
BENCHMARK(BM_ShippedSong)
    ->ArgNames({"lanes", "threads"})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({8, 4})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
