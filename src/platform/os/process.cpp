// Process priority classes on the Linux scheduler. Scheduling policy and nice value belong to
// each thread here, so a class is applied to every thread of the process; threads made later
// inherit it from their creator.
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/os.h"

namespace platform::os {
namespace {

std::vector<pid_t> processThreads() {
  std::vector<pid_t> tids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      char* end = nullptr;
      const long tid = std::strtol(e->d_name, &end, 10);
      if (tid > 0 && end && *end == '\0') tids.push_back(static_cast<pid_t>(tid));
    }
    closedir(d);
  }
  if (tids.empty()) tids.push_back(0);  // no /proc: at least the calling thread
  return tids;
}

bool setPolicy(pid_t tid, int policy, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(tid, policy, &param) == 0;
}

bool setNice(pid_t tid, int nice) { return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

bool applyToThread(pid_t tid, PriorityClass priority) {
  switch (priority) {
    case PriorityClass::Idle:
      // SCHED_IDLE runs only when nothing else wants the processor, like the idle class; where
      // it is refused the weakest nice value comes closest.
      return setPolicy(tid, SCHED_IDLE, 0) || setNice(tid, 19);
    case PriorityClass::Normal:
      return setPolicy(tid, SCHED_OTHER, 0) && setNice(tid, 0);
    case PriorityClass::High:
      return setPolicy(tid, SCHED_OTHER, 0) && setNice(tid, -10);
    case PriorityClass::RealTime:
      return setPolicy(tid, SCHED_RR, sched_get_priority_min(SCHED_RR));
  }
  return false;
}

}  // namespace

bool mayLeaveIdlePriority() {
  // The kernel treats leaving SCHED_IDLE as lowering the nice value: allowed with
  // CAP_SYS_NICE, or when RLIMIT_NICE reaches 20 - nice.
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) == 0) {
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(20 - nice) <= limit.rlim_cur) return true;
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (caps >> 23) & 1;  // CAP_SYS_NICE
  }
  return false;
}

int setPausePriority() {
  const int policy = mayLeaveIdlePriority() ? SCHED_IDLE : SCHED_BATCH;
  bool all = true;
  for (pid_t tid : processThreads()) all = setPolicy(tid, policy, 0) && all;
  return all ? policy : -1;
}

bool setPriorityClass(PriorityClass priority) {
  bool all = true;
  for (pid_t tid : processThreads()) all = applyToThread(tid, priority) && all;
  return all;
}

}  // namespace platform::os
