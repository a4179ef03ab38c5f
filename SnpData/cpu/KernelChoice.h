// Which vector kernels a run may use. The binary is built for baseline
// x86-64; the faster kernels (POPCNT, AVX2, FMA) are compiled beside the
// baseline ones and picked at run time from what the CPU reports. Every
// kernel gives the same bytes, so the choice changes only the speed.
//
// TAGREACH_KERNELS=baseline in the environment holds every dispatch to the
// baseline kernels, so that the test suite can run each path on any machine.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace orvsnp {

// True when the environment asks for the baseline kernels only; read once.
inline bool BaselineKernelsForced() {
  static const bool forced = [] {
    const char* value = std::getenv("TAGREACH_KERNELS");
    return value != nullptr && std::strcmp(value, "baseline") == 0;
  }();
  return forced;
}

// True when this CPU has the feature (a name __builtin_cpu_supports knows,
// written as a literal) and the baseline is not forced.
#define TAGREACH_CPU_HAS(feature) \
  (!::orvsnp::BaselineKernelsForced() && (__builtin_cpu_init(), __builtin_cpu_supports(feature)))

// The instructions a vector kernel may use: the baseline of x86-64 (plain
// C++), the popcount instruction, or 256-bit AVX2 registers and popcount.
enum class VectorKernel { Baseline, Popcnt, Avx2 };

// True when this CPU can run the kernel, forced baseline or not (so that
// tests can still run every kernel the machine has).
bool CpuRunsKernel(VectorKernel kernel);
// The fastest kernel this CPU runs, or Baseline when the baseline is forced;
// every dispatch picks it.
VectorKernel FastestKernel();
// "baseline", "popcnt" or "avx2".
const char* KernelName(VectorKernel kernel);

}  // namespace orvsnp
