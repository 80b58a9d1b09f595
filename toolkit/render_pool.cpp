// Worker threads that share the voices of each block of an offline render.
#include "toolkit/render_pool.h"

#include "synth/platform.h"

namespace {

// Claims job i for run r; false when some thread has it already (or a later run is on).
bool claim(RenderPool& p, int i, uint64_t r) {
  std::atomic<uint64_t>& c = p.claimed[i].run;
  uint64_t seen = c.load(std::memory_order_acquire);
  while (seen < r)
    if (c.compare_exchange_weak(seen, r, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
  return false;
}

void doJob(RenderPool& p, int i) {
  // The job and its context stay as they are until every job of this run has finished.
  p.job(p.context, i);
  p.finished.fetch_add(1, std::memory_order_acq_rel);
}

// Bumps the run count and wakes the workers that sleep. The count goes up before the
// sleepers are read, and a sleeper is counted before it reads the count (both in the one
// total order), so either the sleeper sees the new count or the renderer sees the sleeper.
void wakeWorkers(RenderPool& p) {
  p.wakeups.fetch_add(1, std::memory_order_seq_cst);
  if (p.sleepers.load(std::memory_order_seq_cst) == 0) return;
  std::lock_guard<std::mutex> guard(p.sleepLock);
  p.wake.notify_all();
}

void sleepUntilWoken(RenderPool& p, uint32_t seen) {
  std::unique_lock<std::mutex> guard(p.sleepLock);
  p.sleepers.fetch_add(1, std::memory_order_seq_cst);
  p.wake.wait(guard, [&] { return p.wakeups.load(std::memory_order_seq_cst) != seen; });
  p.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// Thread `self` takes its own job of run r, then whatever is left.
void takeJobs(RenderPool& p, uint64_t r, int self) {
  const int count = p.count.load(std::memory_order_acquire);
  if (p.run.load(std::memory_order_acquire) != r) return;
  if (self < count && claim(p, self, r)) doJob(p, self);
  for (int k = 1; k < count; ++k) {
    const int i = (self + k) % count;
    if (claim(p, i, r)) doJob(p, i);
  }
}

void workerLoop(RenderPool& p, int self) {
  uint32_t seen = p.wakeups.load(std::memory_order_acquire);
  // A stop that came before this worker first ran has bumped the count already.
  if (p.stopping.load(std::memory_order_acquire)) return;
  for (;;) {
    // Spin a while for the next run; sleep when the renderer is busy elsewhere.
    for (int spins = 0; p.wakeups.load(std::memory_order_acquire) == seen; ++spins) {
      if (spins > 100000) {
        sleepUntilWoken(p, seen);
      } else {
        BW_LANES_ISA::cpuRelax();
      }
    }
    // The count before the stop flag: a stop that came after the flag was read (a worker the
    // system kept waiting past the render's end) is then still a change of the count, and a
    // count that includes the stop's bump shows the flag set.
    seen = p.wakeups.load(std::memory_order_acquire);
    if (p.stopping.load(std::memory_order_acquire)) return;
    takeJobs(p, p.run.load(std::memory_order_acquire), self);
  }
}

void poolRun(void* poolPointer, int count, void (*job)(void*, int), void* context) {
  RenderPool& p = *static_cast<RenderPool*>(poolPointer);
  if (count > RenderPool::kMaxJobs) count = RenderPool::kMaxJobs;
  p.job = job;
  p.context = context;
  p.finished.store(0, std::memory_order_relaxed);
  p.count.store(count, std::memory_order_relaxed);
  const uint64_t r = p.run.load(std::memory_order_relaxed) + 1;
  p.run.store(r, std::memory_order_release);  // publishes the run to the workers
  wakeWorkers(p);
  takeJobs(p, r, 0);
  // The jobs the workers claimed are under way; they take microseconds.
  for (int spins = 0; p.finished.load(std::memory_order_acquire) != count; ++spins) {
    if (spins > 100000) {
      std::this_thread::yield();
    } else {
      BW_LANES_ISA::cpuRelax();
    }
  }
}

}  // namespace

void renderPoolStart(RenderPool& pool, int threads) {
  if (threads < 1) threads = 1;
  if (threads > RenderPool::kMaxJobs) threads = RenderPool::kMaxJobs;
  pool.workers.run = &poolRun;
  pool.workers.pool = &pool;
  pool.workers.threads = threads;
  pool.stopping.store(false, std::memory_order_relaxed);
  for (int i = 1; i < threads; ++i) pool.threads.emplace_back([&pool, i] { workerLoop(pool, i); });
}

void renderPoolStop(RenderPool& pool) {
  pool.stopping.store(true, std::memory_order_release);
  wakeWorkers(pool);
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
}

int renderPoolDefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > 8 ? 8 : static_cast<int>(cores);
}
