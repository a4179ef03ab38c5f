// Limiting the CPUs a test may use, so that the parallel searches and scans
// run on a chosen number of workers (WorkerCount() reads the affinity mask).
#pragma once

#include <sched.h>

#include <vector>

#include "SnpData/cpu/OrderedParallel.h"

// Limits the calling thread, and the threads it starts, to the first `cpus`
// CPUs it may use, while it lives; so the scans run on that many workers.
class CpuLimit {
 public:
  explicit CpuLimit(unsigned cpus) {
    CPU_ZERO(&saved_);
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t limited;
    CPU_ZERO(&limited);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &limited);
        ++taken;
      }
    sched_setaffinity(0, sizeof limited, &limited);
  }
  ~CpuLimit() { sched_setaffinity(0, sizeof saved_, &saved_); }
  CpuLimit(const CpuLimit&) = delete;
  CpuLimit& operator=(const CpuLimit&) = delete;

 private:
  cpu_set_t saved_;
};

// Worker counts to run a parallel search on: one, a few, and all CPUs
// allowed.
inline std::vector<unsigned> WorkerCounts() {
  const unsigned all = orvsnp::WorkerCount();
  std::vector<unsigned> counts = {1};
  if (all > 3) counts.push_back(3);
  if (all > 1) counts.push_back(all);
  return counts;
}
