// Worker threads that share the voices of each block of an offline render.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "synth/engine_state.h"

// The calling thread plus threads - 1 workers. Thread k first takes job k of a run, so that a
// job that comes back block after block (the same channels) stays on the same processor with
// its state in that processor's cache; then any job no thread has taken yet. Every job is
// claimed for its run alone, so a worker that comes late can never take a job of a later run,
// and the calling thread does the jobs no worker has claimed: a run never waits for a worker
// that the system has not scheduled. Between runs the workers spin briefly (a render hands
// them work every few microseconds), then sleep until the next run.
struct RenderPool {
  static constexpr int kMaxJobs = 64;
  EngineWorkers workers{};
  std::vector<std::thread> threads;
  std::atomic<uint64_t> run{0};  // the number of the run under way
  std::atomic<int32_t> count{0};
  // The last run each job was claimed for, one cache line each: threads claim side by side.
  struct alignas(64) Claim {
    std::atomic<uint64_t> run{0};
  };
  Claim claimed[kMaxJobs];
  std::atomic<int32_t> finished{0};  // jobs of this run done
  std::atomic<uint32_t> wakeups{0};  // bumped once per run, for the sleepers
  // Workers that sleep wait here; the renderer takes the lock only when one does.
  std::mutex sleepLock;
  std::condition_variable wake;
  std::atomic<int32_t> sleepers{0};
  std::atomic<bool> stopping{false};
  void (*job)(void*, int) = nullptr;
  void* context = nullptr;
};

// Starts threads - 1 workers (threads from 1 to 64); pool.workers is then ready for the engine.
void renderPoolStart(RenderPool& pool, int threads);
void renderPoolStop(RenderPool& pool);

// Stops the pool when it goes out of scope.
struct RenderPoolRunning {
  RenderPool& pool;
  RenderPoolRunning(RenderPool& p, int threads) : pool(p) { renderPoolStart(p, threads); }
  ~RenderPoolRunning() { renderPoolStop(pool); }
  RenderPoolRunning(const RenderPoolRunning&) = delete;
  RenderPoolRunning& operator=(const RenderPoolRunning&) = delete;
};

// The default thread count of an offline render: the machine's cores, at most 8.
int renderPoolDefaultThreads();
