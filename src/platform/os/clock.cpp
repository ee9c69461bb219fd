// The millisecond clock, sleeps and the short timer wait, real or virtual.
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <atomic>
#include <cerrno>

#include "platform/os/os.h"

namespace platform::os {
namespace {

// The virtual clock is read by the decoder thread too, so it is atomic; only the program thread
// advances it.
std::atomic<bool> virtualOn{false};
std::atomic<uint64_t> virtualMicros{0};

void advanceVirtualMicros(uint64_t us) { virtualMicros.fetch_add(us, std::memory_order_relaxed); }

// Timer slack defaults to 50 us per thread; the frame loops sleep in 1 ms steps and want them
// close to exact. Refused or unsupported: we keep the default.
void lowerTimerSlackOnce() {
  thread_local bool done = false;
  if (!done) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    done = true;
  }
}

timespec addMicros(timespec t, uint64_t us) {
  t.tv_sec += static_cast<time_t>(us / 1000000);
  t.tv_nsec += static_cast<long>(us % 1000000) * 1000;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
  return t;
}

// Sleeps until now + us on the monotonic clock; an absolute deadline makes signals harmless.
void sleepMicrosReal(uint64_t us) {
  lowerTimerSlackOnce();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec deadline = addMicros(now, us);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

uint32_t timeGetTime() {
  if (virtualOn.load(std::memory_order_relaxed)) {
    return static_cast<uint32_t>(virtualMicros.load(std::memory_order_relaxed) / 1000);
  }
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  const uint64_t ms = static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);
}

void enableVirtualClock(uint32_t startMs) {
  virtualMicros.store(static_cast<uint64_t>(startMs) * 1000, std::memory_order_relaxed);
  virtualOn.store(true, std::memory_order_relaxed);
}

void disableVirtualClock() { virtualOn.store(false, std::memory_order_relaxed); }

bool virtualClockEnabled() { return virtualOn.load(std::memory_order_relaxed); }

void advanceClock(uint32_t ms) {
  if (virtualOn.load(std::memory_order_relaxed)) advanceVirtualMicros(static_cast<uint64_t>(ms) * 1000);
}

void sleepMs(uint32_t ms) {
  if (virtualOn.load(std::memory_order_relaxed)) {
    advanceVirtualMicros(static_cast<uint64_t>(ms) * 1000);
    return;
  }
  if (ms == 0) {
    sched_yield();
    return;
  }
  sleepMicrosReal(static_cast<uint64_t>(ms) * 1000);
}

void timerWait(uint32_t micro) {
  if (virtualOn.load(std::memory_order_relaxed)) {
    // Whole milliseconds, at least one: the resolution of the timer the loops were tuned for.
    uint64_t ms = (static_cast<uint64_t>(micro) + 999) / 1000;
    if (ms == 0) ms = 1;
    advanceVirtualMicros(ms * 1000);
    return;
  }
  // The loops were tuned for a timer of 1 ms resolution: waiting only `micro`
  // microseconds would turn every throttle and limiter loop into a busy wait.
  sleepMicrosReal(micro < 1000 ? 1000 : micro);
}

void yieldProcessor(uint32_t micro) {
  if (virtualOn.load(std::memory_order_relaxed)) {
    advanceVirtualMicros(micro);
    return;
  }
  if (micro == 0) {
    sched_yield();
    return;
  }
  sleepMicrosReal(micro);
}

}  // namespace platform::os
