// Worker threads that share the voices of each block of an offline render.
#include "tools/lib/render_pool.h"

namespace {

constexpr uint64_t kIndexBits = 8;
constexpr uint64_t kCountBits = 8;
constexpr uint64_t kRunShift = kIndexBits + kCountBits;

// Takes and does the jobs of run `run` until none is left; false when the run is over.
void takeJobs(RenderPool& p, uint64_t run) {
  uint64_t t = p.ticket.load(std::memory_order_acquire);
  for (;;) {
    if ((t >> kRunShift) != run) return;
    const uint64_t index = t & ((1u << kIndexBits) - 1);
    const uint64_t count = (t >> kIndexBits) & ((1u << kCountBits) - 1);
    if (index >= count) return;
    if (!p.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The job and its context stay as they are until every job of this run has finished.
    p.job(p.context, static_cast<int>(index));
    p.finished.fetch_add(1, std::memory_order_acq_rel);
    t = p.ticket.load(std::memory_order_acquire);
  }
}

void workerLoop(RenderPool& p) {
  uint32_t seen = p.runs.load(std::memory_order_acquire);
  for (;;) {
    // Spin a while for the next run; sleep when the renderer is busy elsewhere (writing).
    for (int spins = 0; p.runs.load(std::memory_order_acquire) == seen; ++spins)
      if (spins > 200000) p.runs.wait(seen, std::memory_order_acquire);
    if (p.stopping.load(std::memory_order_acquire)) return;
    seen = p.runs.load(std::memory_order_acquire);
    takeJobs(p, p.ticket.load(std::memory_order_acquire) >> kRunShift);
  }
}

void poolRun(void* poolPointer, int count, void (*job)(void*, int), void* context) {
  RenderPool& p = *static_cast<RenderPool*>(poolPointer);
  p.job = job;
  p.context = context;
  p.finished.store(0, std::memory_order_relaxed);
  const uint64_t run = (p.ticket.load(std::memory_order_relaxed) >> kRunShift) + 1;
  p.ticket.store((run << kRunShift) | (static_cast<uint64_t>(count) << kIndexBits), std::memory_order_release);
  p.runs.fetch_add(1, std::memory_order_acq_rel);
  p.runs.notify_all();
  takeJobs(p, run);
  // The jobs the workers took are under way; they take microseconds.
  for (int spins = 0; p.finished.load(std::memory_order_acquire) != count; ++spins)
    if (spins > 4000) std::this_thread::yield();
}

}  // namespace

void renderPoolStart(RenderPool& pool, int threads) {
  if (threads < 1) threads = 1;
  if (threads > 64) threads = 64;
  pool.workers.run = &poolRun;
  pool.workers.pool = &pool;
  pool.workers.threads = threads;
  pool.stopping.store(false, std::memory_order_relaxed);
  for (int i = 1; i < threads; ++i) pool.threads.emplace_back([&pool] { workerLoop(pool); });
}

void renderPoolStop(RenderPool& pool) {
  pool.stopping.store(true, std::memory_order_release);
  pool.runs.fetch_add(1, std::memory_order_acq_rel);
  pool.runs.notify_all();
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
}

int renderPoolDefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > 8 ? 8 : static_cast<int>(cores);
}
