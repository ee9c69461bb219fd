// The worker pool behind parallelFor: threads that sleep until a loop is handed out, take its
// indices one at a time from a shared counter, and report back when the counter runs out.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/os.h"

namespace platform::os {
namespace {

// Set while this thread runs tasks of a loop, so that a nested loop does not wait for itself.
thread_local bool insideLoop = false;

class Pool {
 public:
  explicit Pool(int workers) {
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // helpers: how many workers join the caller.
  void run(int count, const std::function<void(int)>& task, int helpers) {
    std::lock_guard<std::mutex> turn(callMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      busy_ = static_cast<int>(threads_.size());
      seats_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    drain(task, count);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
  }

 private:
  void drain(const std::function<void(int)>& task, int count) {
    insideLoop = true;
    for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      task(i);
    }
    insideLoop = false;
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = 0;
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (seats_ > 0) {
        --seats_;
        const std::function<void(int)>* task = task_;
        const int count = count_;
        lock.unlock();
        drain(*task, count);
        lock.lock();
      }
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex callMutex_;  // one loop at a time
  std::mutex mutex_;      // guards everything below except next_
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
  uint64_t generation_ = 0;
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  int busy_ = 0;   // workers that have not yet finished the current loop
  int seats_ = 0;  // workers that may still join it
  std::atomic<int> next_{0};
};

}  // namespace

int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

void parallelFor(int count, const std::function<void(int)>& task, int maxThreads) {
  if (count <= 0) return;
  static Pool pool(processorCount() - 1);
  // A child made by fork() has none of the pool's threads.
  static const pid_t owner = getpid();
  const int helpers = maxThreads > 0 ? std::min(maxThreads, count) - 1 : count - 1;
  if (helpers <= 0 || insideLoop || getpid() != owner) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  pool.run(count, task, helpers);
}

}  // namespace platform::os
