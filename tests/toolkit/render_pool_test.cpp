// The render pool: every job of every run done once and seen by the caller, shared or alone, and
// the choice between the two ways as the times of runs make it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#if defined(__linux__)
#include <sched.h>
#endif

#include "toolkit/render_pool.h"

namespace {

struct Jobs {
  std::atomic<int> done[RenderPool::kMaxJobs];
  int value[RenderPool::kMaxJobs];  // plain memory: the caller reads it after the run
  int run;
};

void countJob(void* context, int index) {
  Jobs& j = *static_cast<Jobs*>(context);
  j.done[index].fetch_add(1, std::memory_order_relaxed);
  j.value[index] = j.run * 100 + index;
}

// Runs of 1 to 11 jobs, on pools of 2, 3 and 5 threads, measured (so that both ways run, with
// the workers asleep and awake) and always shared.
TEST(RenderPool, EveryJobOfEveryRunOnce) {
  for (int threads : {2, 3, 5}) {
    for (bool alwaysShared : {false, true}) {
      RenderPool pool;
      RenderPoolRunning running(pool, threads);
      if (alwaysShared) renderPoolAlwaysShare(pool);
      Jobs jobs{};
      for (int run = 1; run <= 3000; ++run) {
        const int count = 1 + run % 11;
        jobs.run = run;
        for (int i = 0; i < count; ++i) jobs.done[i].store(0, std::memory_order_relaxed);
        pool.workers.run(pool.workers.pool, count, 10 * count, &countJob, &jobs);
        for (int i = 0; i < count; ++i) {
          ASSERT_EQ(1, jobs.done[i].load(std::memory_order_relaxed)) << threads << " threads, run " << run;
          ASSERT_EQ(run * 100 + i, jobs.value[i]) << threads << " threads, run " << run;
        }
        ASSERT_TRUE(pool.workers.threads == 1 || pool.workers.threads == threads);
      }
    }
  }
}

// Times per run of the two ways, as a machine may show them: which way the choice settles on,
// and how many runs it still spends on the other.
struct Machine {
  const char* name;
  double alone, shared;  // nanoseconds per run
  int stallEvery;        // every so many shared runs one takes 100 times as long (0: none)
  bool sharedWins;
  double mostOnOther;  // of the runs after the first 20,000
};

class RenderPoolChoice : public ::testing::TestWithParam<Machine> {};

TEST_P(RenderPoolChoice, SettlesOnTheFasterWay) {
  const Machine m = GetParam();
  RenderPool::Choice c;
  int sharedRuns = 0, onOther = 0, counted = 0;
  for (int run = 0; run < 200000; ++run) {
    double ns = c.shared ? m.shared : m.alone;
    if (c.shared && m.stallEvery > 0 && ++sharedRuns % m.stallEvery == 0) ns *= 100.0;
    if (run >= 20000) {
      ++counted;
      onOther += c.shared != m.sharedWins;
    }
    renderPoolChoose(c, static_cast<int64_t>(ns), 100);
  }
  EXPECT_EQ(m.sharedWins ? 1 : 0, c.best);
  EXPECT_LE(double(onOther) / counted, m.mostOnOther);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, RenderPoolChoice,
    ::testing::Values(Machine{"quiet", 30000, 12000, 0, true, 0.07}, Machine{"busy", 30000, 45000, 0, false, 0.01},
                      Machine{"close", 30000, 28500, 0, false, 0.07},  // within the margin: alone
                      Machine{"stalls", 30000, 12000, 20, false, 0.01}),
    [](const ::testing::TestParamInfo<Machine>& info) { return std::string(info.param.name); });

// A machine that gets quiet half-way: sharing takes over within a few trials.
TEST(RenderPoolChoice, FollowsTheMachine) {
  RenderPool::Choice c;
  int firstShared = -1;
  for (int run = 0; run < 700000; ++run) {
    const bool busy = run < 200000;
    renderPoolChoose(c, c.shared ? (busy ? 45000 : 12000) : 30000, 100);
    if (!busy && firstShared < 0 && c.best == 1) firstShared = run;
  }
  EXPECT_EQ(1, c.best);
  ASSERT_GE(firstShared, 200000);
  // The longest wait between trials is 1024 epochs of 256 runs.
  EXPECT_LE(firstShared - 200000, 1024 * 256);
}

#if defined(__linux__)
// Confined to one processor (as under taskset), a render takes one thread by default: more
// would only take turns on it.
TEST(RenderPool, DefaultThreadsStayWithinTheProcessorsAllowed) {
  cpu_set_t before;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  const int threads = renderPoolDefaultThreads();
  ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
  EXPECT_EQ(1, threads);
}
#endif

}  // namespace
