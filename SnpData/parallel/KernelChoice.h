// Which vector kernels a run may use. The binary is built for baseline
// x86-64; the faster kernels (POPCNT, AVX2, FMA, AVX-512) are compiled beside
// the baseline ones and picked at run time from what the CPU reports. Every
// kernel gives the same bytes, so the choice changes only the speed.
//
// TAGREACH_KERNELS=baseline in the environment holds every dispatch to the
// baseline kernels, so that the test suite can run each path on any machine;
// popcnt, avx2 and avx512 cap the kernels at that level.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace orvsnp {

// The instructions a vector kernel may use, in rising order: the baseline of
// x86-64 (plain C++), the popcount instruction, 256-bit AVX2 registers and
// popcount, and AVX-512 (F, VL and VPOPCNTDQ) beside them.
enum class VectorKernel { Baseline, Popcnt, Avx2, Avx512 };

// The highest kernel the environment allows: TAGREACH_KERNELS=baseline,
// popcnt, avx2 or avx512 caps every dispatch at that level (each kernel can
// so be run on a machine that has a higher one); unset or any other value,
// no cap. Read once.
inline VectorKernel KernelCap() {
  static const VectorKernel cap = [] {
    const char* value = std::getenv("TAGREACH_KERNELS");
    if (value == nullptr) return VectorKernel::Avx512;
    const std::pair<const char*, VectorKernel> names[] = {{"baseline", VectorKernel::Baseline},
                                                          {"popcnt", VectorKernel::Popcnt},
                                                          {"avx2", VectorKernel::Avx2}};
    for (const auto& name : names)
      if (std::strcmp(value, name.first) == 0) return name.second;
    return VectorKernel::Avx512;
  }();
  return cap;
}

// True when the environment asks for the baseline kernels only.
inline bool BaselineKernelsForced() { return KernelCap() == VectorKernel::Baseline; }

// True when this CPU has the feature (a name __builtin_cpu_supports knows,
// written as a literal) and the baseline is not forced.
#define TAGREACH_CPU_HAS(feature) \
  (!::orvsnp::BaselineKernelsForced() && (__builtin_cpu_init(), __builtin_cpu_supports(feature)))


// True when this CPU can run the kernel, forced baseline or not (so that
// tests can still run every kernel the machine has).
bool CpuRunsKernel(VectorKernel kernel);
// The fastest kernel this CPU runs, or Baseline when the baseline is forced;
// every dispatch picks it.
VectorKernel FastestKernel();
// "baseline", "popcnt", "avx2" or "avx512".
const char* KernelName(VectorKernel kernel);

// The kernels this run uses, one "name: kernel" item per dispatch, separated
// by commas (for --version).
std::string KernelNames();

}  // namespace orvsnp
