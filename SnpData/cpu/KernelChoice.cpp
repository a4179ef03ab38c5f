#include "SnpData/cpu/KernelChoice.h"


namespace orvsnp {

bool CpuRunsKernel(VectorKernel kernel) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool hasPopcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
  static const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#else
  const bool hasPopcnt = false;
  const bool hasAvx2 = false;
#endif
  switch (kernel) {
    case VectorKernel::Baseline: return true;
    case VectorKernel::Popcnt: return hasPopcnt;
    case VectorKernel::Avx2: return hasAvx2 && hasPopcnt;
  }
  return false;
}

VectorKernel FastestKernel() {
  static const VectorKernel fastest = BaselineKernelsForced()                   ? VectorKernel::Baseline
                                      : CpuRunsKernel(VectorKernel::Avx2)   ? VectorKernel::Avx2
                                      : CpuRunsKernel(VectorKernel::Popcnt) ? VectorKernel::Popcnt
                                                                            : VectorKernel::Baseline;
  return fastest;
}

const char* KernelName(VectorKernel kernel) {
  switch (kernel) {
    case VectorKernel::Avx2: return "avx2";
    case VectorKernel::Popcnt: return "popcnt";
    case VectorKernel::Baseline: break;
  }
  return "baseline";
}

}  // namespace orvsnp
