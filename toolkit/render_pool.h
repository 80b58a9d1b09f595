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
// them work every few microseconds), then sleep until the next run. Whether sharing pays
// depends on the machine's load: the calling thread times the runs, shared and alone, and goes
// on the faster way (see renderPoolChoose).
struct RenderPool {
  static constexpr int kMaxJobs = 64;
  EngineWorkers workers{};
  int threadCount = 1;  // the calling thread and the workers
  std::vector<std::thread> threads;
  // The run under way: its number, shifted up by kCountBits, and its job count.
  static constexpr int kCountBits = 8;
  std::atomic<uint64_t> run{0};
  // The last run each job was claimed for, one cache line each: threads claim side by side.
  struct alignas(64) Claim {
    std::atomic<uint64_t> run{0};  // its number alone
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
  // Whether runs are shared among the threads or done by the calling thread alone: the way
  // that measured faster (best), tried against the other now and then (trial). The calling
  // thread's own.
  struct Choice {
    bool measured = true;  // false: every run shared
    bool shared = false;   // the way of this epoch: alone at first, then a trial of sharing
    bool trial = false;
    int best = 0;          // 0 alone, 1 shared
    int runs = 0;
    int64_t spent = 0;     // nanoseconds in this epoch's runs
    int64_t work = 0;      // their work, in the block render's cost units
    double perWork[2] = {0.0, 0.0};  // nanoseconds per unit of work, alone and shared, when last measured
    int epochs = 0;        // since the last trial
    int retry = 1;         // epochs from one trial to the next (the first comes at once)
  };
  Choice choice;
  // Runs handed to the pool, and those of them shared among the threads: the render's report.
  int64_t runs = 0;
  int64_t sharedRuns = 0;
};

// The least work worth a job of its own, in the block render's cost units: about eight voices.
inline constexpr int32_t kMinJobCost = 80;

// Starts threads - 1 workers (threads from 1 to 64); pool.workers is then ready for the engine.
void renderPoolStart(RenderPool& pool, int threads);
void renderPoolStop(RenderPool& pool);

// The choice after a run of `work` (in the block render's cost units) took nanoseconds.
void renderPoolChoose(RenderPool::Choice& c, int64_t nanoseconds, int32_t work);

// Every run shared among the threads however little work it holds, for tests of the shared path.
void renderPoolAlwaysShare(RenderPool& pool);

// Stops the pool when it goes out of scope.
struct RenderPoolRunning {
  RenderPool& pool;
  RenderPoolRunning(RenderPool& p, int threads) : pool(p) { renderPoolStart(p, threads); }
  ~RenderPoolRunning() { renderPoolStop(pool); }
  RenderPoolRunning(const RenderPoolRunning&) = delete;
  RenderPoolRunning& operator=(const RenderPoolRunning&) = delete;
};

// The default thread count of an offline render: the machine's processors that other work
// leaves idle, no more than this process may run on, at least 1 and at most 8. The pool itself falls back to the calling thread
// while sharing does not pay, so a count too high for the machine costs little.
int renderPoolDefaultThreads();
