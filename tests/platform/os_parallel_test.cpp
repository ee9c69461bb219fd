// platform::os::parallelFor: every index once, the limit on threads, nesting, repeated use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/os/os.h"

namespace os = platform::os;

TEST(OsParallel, RunsEveryIndexOnceAndWaitsForAll) {
  // No work, one index, and counts below and well above the usual number of processors.
  for (int count : {0, 1, 2, 7, 64, 1000}) {
    // Atomics cannot be copied or moved, so the vector gets its full size at once. The counters
    // start at 0.
    std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
    os::parallelFor(count, [&](int i) { hits[static_cast<size_t>(i)].fetch_add(1); });
    for (int i = 0; i < count; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << count << " " << i;
  }
}

TEST(OsParallel, KeepsToTheThreadLimit) {
  for (int limit : {1, 2, 3}) {
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0};
    os::parallelFor(
        48,
        [&](int) {
          // fetch_add() returns the value from before, so one more is the number running now, this
          // task included.
          const int now = running.fetch_add(1) + 1;
          int seen = most.load();
          // Raises the maximum without a lock. If another task changed it first, the exchange
          // fails and loads the new value into seen, and the loop ends once that is at least as
          // high as now.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          {
            std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
          }
          // Keeps the tasks alive long enough to overlap, or a broken limit could go unnoticed.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          running.fetch_sub(1);
        },
        limit);
    EXPECT_LE(most.load(), limit);
    EXPECT_LE(int(threads.size()), limit);
    if (limit == 1) {
      // With a limit of one the caller does the work itself.
      EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
    }
  }
}

TEST(OsParallel, ALoopInsideATaskRunsOnThatTask) {
  std::atomic<int> inner{0};
  os::parallelFor(8, [&](int) {
    const auto self = std::this_thread::get_id();
    // The inner loop must not wait for pool threads, which may all be busy with outer tasks that
    // wait in the same way.
    os::parallelFor(4, [&](int) {
      EXPECT_EQ(std::this_thread::get_id(), self);
      inner.fetch_add(1);
    });
  });
  EXPECT_EQ(inner.load(), 32);
}

TEST(OsParallel, ManyLoopsInARowAndFromTwoCallers) {
  std::atomic<long> sum{0};
  auto loops = [&] {
    for (int round = 0; round < 200; ++round) os::parallelFor(16, [&](int i) { sum.fetch_add(i); });
  };
  std::thread other(loops);
  loops();
  other.join();
  // The indexes 0 to 15 add up to 120, so two callers with 200 rounds each make 48000.
  EXPECT_EQ(sum.load(), 2L * 200 * (15 * 16 / 2));
}

TEST(OsParallel, ProcessorCountIsPositive) { EXPECT_GE(os::processorCount(), 1); }

TEST(OsParallel, AForkedChildRunsLoopsOnItself) {
  // Only the thread that calls fork() lives on in the child, so work handed to the copied pool
  // would never be done.
  os::parallelFor(4, [](int) {});  // the pool exists
  const pid_t child = fork();
  if (child == 0) {
    int sum = 0;
    // A plain int is enough, because the child runs the loop on its one thread. 0 to 9 add up to
    // 45.
    os::parallelFor(10, [&](int i) { sum += i; });
    _exit(sum == 45 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
