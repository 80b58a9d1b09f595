// Worker threads that share the voices of each block of an offline render.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "synth/engine_state.h"

// The calling thread plus threads - 1 workers. A run's jobs are taken from one counter that
// carries the run's number, so a worker that comes late can never take a job of a later run,
// and the calling thread does whatever jobs no worker has taken: a run never waits for a
// worker that the system has not scheduled. Between runs the workers spin briefly (a render
// hands them work every few microseconds), then sleep until the next run.
struct RenderPool {
  EngineWorkers workers{};
  std::vector<std::thread> threads;
  // Run number (upper 48 bits), job count (8 bits) and next job index (low 8 bits).
  std::atomic<uint64_t> ticket{0};
  std::atomic<uint32_t> runs{0};      // bumped once per run, for the sleepers
  std::atomic<int32_t> finished{0};   // jobs of this run done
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
