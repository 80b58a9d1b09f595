// Worker threads that share the voices of each block of an offline render.
#include "toolkit/render_pool.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#if defined(__linux__)
#include <sched.h>
#endif

#include "synth/platform.h"

namespace {

// How long a waiting thread spins before it sleeps (a worker) or gives its processor away (the
// renderer): a few times the serial part between two runs of a block on a quiet machine.
// Longer spins only take processor time that a busy machine's other work, and the renderer
// itself, are waiting for.
constexpr std::chrono::microseconds kSpinTime{50};

// Spins until done() or kSpinTime has passed; false then.
template <class Done>
bool spinFor(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int k = 0; k < 16; ++k) {
      if (done()) return true;
      BW_LANES_ISA::cpuRelax();
    }
    if (std::chrono::steady_clock::now() > until) return done();
  }
}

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

// Thread `self` takes its own job of the run, then whatever is left. The run's number and its
// job count come in one word: read apart, a worker late for one run could take the count of
// the next and claim, for its own run, a job that run never had, which the next run would
// then do a second time.
void takeJobs(RenderPool& p, uint64_t run, int self) {
  const uint64_t r = run >> RenderPool::kCountBits;
  const int count = static_cast<int>(run & ((1u << RenderPool::kCountBits) - 1));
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
    // Spin briefly for the next run, then sleep until it comes.
    if (!spinFor([&] { return p.wakeups.load(std::memory_order_acquire) != seen; })) sleepUntilWoken(p, seen);
    // The count before the stop flag: a stop that came after the flag was read (a worker the
    // system kept waiting past the render's end) is then still a change of the count, and a
    // count that includes the stop's bump shows the flag set.
    seen = p.wakeups.load(std::memory_order_acquire);
    if (p.stopping.load(std::memory_order_acquire)) return;
    takeJobs(p, p.run.load(std::memory_order_acquire), self);
  }
}

// Runs shared or alone, one epoch of runs at a time, timed against their work: the faster way
// goes on, and the other is tried again now and then, for the machine's load changes as the
// song does. On a busy machine the system takes processors away in the middle of runs, the
// calling thread's as often as a worker's, so an epoch's time is rough: sharing must be
// clearly faster to win. A worker stopped in the middle of its job holds the whole run up,
// for as long as the system keeps it waiting: a trial ends early once it is clearly slower,
// and each trial that loses waits twice as long for the next.
constexpr int kEpochRuns = 256;
constexpr int kFirstRetry = 8;  // epochs between trials, at first and after a trial won
constexpr int kLongestRetry = 1024;
constexpr double kSharedMargin = 0.8;  // sharing wins when it takes at most this much
constexpr double kClearLoss = 1.5;     // a trial that takes this much more ends
constexpr int kFirstJudged = 16;       // runs before that: the first wake the workers from sleep

// The time per unit of work at which `way` beats the other way as last measured.
double toWin(const RenderPool::Choice& c, int way) {
  return way == 1 ? c.perWork[0] * kSharedMargin : c.perWork[1] / kSharedMargin;
}

void startEpoch(RenderPool::Choice& c, int way) {
  c.shared = way == 1;
  c.runs = 0;
  c.spent = c.work = 0;
}

}  // namespace

void renderPoolChoose(RenderPool::Choice& c, int64_t nanoseconds, int32_t work) {
  if (!c.measured) return;
  c.spent += nanoseconds;
  c.work += work > 0 ? work : 1;
  ++c.runs;
  const int way = c.shared ? 1 : 0;
  const double perWork = double(c.spent) / double(c.work);
  if (c.trial) {
    const bool lost = c.runs >= kFirstJudged && perWork > kClearLoss * toWin(c, way);
    if (!lost && c.runs < kEpochRuns) return;
    c.perWork[way] = perWork;
    if (!lost && perWork <= toWin(c, way)) {
      c.best = way;
      c.retry = kFirstRetry;
    } else {
      c.retry = c.retry * 2 > kLongestRetry ? kLongestRetry : c.retry * 2;
    }
    c.trial = false;
    startEpoch(c, c.best);
    return;
  }
  if (c.runs < kEpochRuns) return;
  c.perWork[way] = perWork;
  c.trial = ++c.epochs >= c.retry;
  if (c.trial) c.epochs = 0;
  startEpoch(c, c.trial ? 1 - way : way);
}

namespace {

void runShared(RenderPool& p, int count) {
  p.finished.store(0, std::memory_order_relaxed);
  const uint64_t r = (p.run.load(std::memory_order_relaxed) >> RenderPool::kCountBits) + 1;
  const uint64_t run = r << RenderPool::kCountBits | uint64_t(count);
  p.run.store(run, std::memory_order_release);  // publishes the run to the workers
  wakeWorkers(p);
  takeJobs(p, run, 0);
  // The jobs the workers claimed are under way; they take microseconds, unless the system
  // has taken a worker's processor away meanwhile.
  auto done = [&] { return p.finished.load(std::memory_order_acquire) == count; };
  if (!spinFor(done))
    while (!done()) std::this_thread::yield();
}

void poolRun(void* poolPointer, int count, int32_t work, void (*job)(void*, int), void* context) {
  RenderPool& p = *static_cast<RenderPool*>(poolPointer);
  if (count > RenderPool::kMaxJobs) count = RenderPool::kMaxJobs;
  p.job = job;
  p.context = context;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point began = Clock::now();
  ++p.runs;
  if (count > 1) {
    ++p.sharedRuns;
    runShared(p, count);
  } else {
    for (int i = 0; i < count; ++i) job(context, i);
  }
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
  renderPoolChoose(p.choice, ns, work);
  // The engine plans the next block for the threads it may use.
  p.workers.threads = p.choice.shared ? p.threadCount : 1;
}

}  // namespace

void renderPoolStart(RenderPool& pool, int threads) {
  if (threads < 1) threads = 1;
  if (threads > RenderPool::kMaxJobs) threads = RenderPool::kMaxJobs;
  pool.workers.run = &poolRun;
  pool.workers.pool = &pool;
  pool.threadCount = threads;
  pool.workers.minJobCost = kMinJobCost;
  pool.choice = RenderPool::Choice{};
  pool.runs = pool.sharedRuns = 0;
  pool.workers.threads = pool.choice.shared ? threads : 1;
  pool.stopping.store(false, std::memory_order_relaxed);
  for (int i = 1; i < threads; ++i) pool.threads.emplace_back([&pool, i] { workerLoop(pool, i); });
}

void renderPoolAlwaysShare(RenderPool& pool) {
  pool.workers.minJobCost = 0;
  pool.choice.measured = false;
  pool.choice.shared = true;
  pool.workers.threads = pool.threadCount;
}

void renderPoolStop(RenderPool& pool) {
  pool.stopping.store(true, std::memory_order_release);
  wakeWorkers(pool);
  for (std::thread& t : pool.threads) t.join();
  pool.threads.clear();
}

// The processors that other work keeps busy: the threads running now (this one aside) or the
// last minute's load, whichever is more; 0 where the system does not say.
int busyProcessors() {
#if defined(__linux__)
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return 0;
  double minute = 0.0;
  int running = 0, total = 0;
  const int read = std::fscanf(f, "%lf %*f %*f %d/%d", &minute, &running, &total);
  std::fclose(f);
  if (read != 3) return 0;
  const int averaged = static_cast<int>(std::lround(minute));
  return running - 1 > averaged ? running - 1 : averaged;
#else
  return 0;
#endif
}

// The processors this process may run on (a smaller set than the machine's under taskset or a
// container's limit); 0 where the system does not say.
int allowedProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return 0;
}

int renderPoolDefaultThreads() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  int threads = cores - busyProcessors();
  // More threads than the processors allowed only take turns on them.
  const int allowed = allowedProcessors();
  if (allowed > 0 && threads > allowed) threads = allowed;
  if (threads > 8) threads = 8;
  return threads < 1 ? 1 : threads;
}
