/*
 * Picks the widest EM kernel that both the CPU and an environment cap allow. The cap and the
 * choice are each settled on first use and kept for the whole process, so later changes to the
 * environment have no effect.
 */
#include "SnpData/ld/EmKernels.h"

#include <cstdlib>
#include <cstring>

namespace orvsnp {

namespace {

// The level TAGREACH_KERNELS names: 0 baseline, 1 avx2, 2 avx512 (or any
// other text: no limit).
int LevelCap() {
  static const int level = [] {
    const char* value = std::getenv("TAGREACH_KERNELS");
    if (value == nullptr) return 2;
    if (std::strcmp(value, "baseline") == 0) return 0;
    if (std::strcmp(value, "avx2") == 0) return 1;
    return 2;
  }();
  return level;
}

}  // namespace

bool EmKernelAvailable(EmKernel kernel) {
  // Fills the CPU feature data the checks below read, which matters if a static initialiser calls
  // this early.
  __builtin_cpu_init();
  switch (kernel) {
    case EmKernel::Baseline: return true;
    case EmKernel::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case EmKernel::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
  }
  return false;
}

EmKernel ChosenEmKernel() {
  static const EmKernel chosen = [] {
    const int cap = LevelCap();
    // The cap only lowers the choice: "avx2" gives cap 1, so an AVX-512 CPU skips this test and
    // takes Avx2.
    if (cap >= 2 && EmKernelAvailable(EmKernel::Avx512)) return EmKernel::Avx512;
    if (cap >= 1 && EmKernelAvailable(EmKernel::Avx2)) return EmKernel::Avx2;
    return EmKernel::Baseline;
  }();
  return chosen;
}

const char* EmKernelName(EmKernel kernel) {
  switch (kernel) {
    case EmKernel::Avx2: return "avx2";
    case EmKernel::Avx512: return "avx512";
    // Shares the final return with values outside the enum.
    case EmKernel::Baseline: break;
  }
  return "baseline";
}

}  // namespace orvsnp
