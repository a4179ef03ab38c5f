/*
 * Asks the CPU which vector kernels it can run and picks the highest one within the environment's
 * cap. The pick is made once and kept for later calls; the names serve to report it.
 */
#include "SnpData/parallel/KernelChoice.h"

#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/PackedGenotypes.h"

namespace orvsnp {

bool CpuRunsKernel(VectorKernel kernel) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool hasPopcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
  static const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  static const bool hasAvx512 =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                 __builtin_cpu_supports("avx512vl") &&
                                 __builtin_cpu_supports("avx512vpopcntdq"));
#else
  // Without these compiler builtins or off x86 no feature is claimed, so only Baseline passes
  // below.
  const bool hasPopcnt = false;
  const bool hasAvx2 = false;
  const bool hasAvx512 = false;
#endif
  switch (kernel) {
    case VectorKernel::Baseline: return true;
    case VectorKernel::Popcnt: return hasPopcnt;
    case VectorKernel::Avx2: return hasAvx2 && hasPopcnt;
    // A level also needs the features of the levels under it: AVX-512 reported without popcnt
    // gives false.
    case VectorKernel::Avx512: return hasAvx512 && hasAvx2 && hasPopcnt;
  }
  return false;
}

// The highest level the CPU runs, no higher than TAGREACH_KERNELS allows.
VectorKernel FastestKernel() {
  static const VectorKernel fastest = [] {
    const VectorKernel levels[] = {VectorKernel::Avx512, VectorKernel::Avx2, VectorKernel::Popcnt};
    const VectorKernel cap = KernelCap();
    // Highest first, so the first match wins: with a cap of Avx2 on an AVX-512 machine, Avx512
    // fails the cap and Avx2 is returned if the CPU runs it.
    for (const VectorKernel level : levels)
      if (level <= cap && CpuRunsKernel(level)) return level;
    return VectorKernel::Baseline;
  }();
  return fastest;
}

const char* KernelName(VectorKernel kernel) {
  switch (kernel) {
    case VectorKernel::Avx512: return "avx512";
    case VectorKernel::Avx2: return "avx2";
    case VectorKernel::Popcnt: return "popcnt";
    case VectorKernel::Baseline: break;
  }
  return "baseline";
}

// The predictor scan of the multi-marker run takes FastestKernel() itself.
std::string KernelNames() {
  return std::string("tallies: ") + KernelName(FastestTallyKernel()) +
         ", batch EM: " + BatchEmKernelName() + ", scan: " + KernelName(FastestKernel());
}

}  // namespace orvsnp
