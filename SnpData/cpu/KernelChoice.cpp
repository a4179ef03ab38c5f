/*
 * Settles a run's kernel level as the lower of what the CPU supports and what the environment
 * allows, each worked out at first use and then kept in a static.
 */
#include "SnpData/cpu/KernelChoice.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const char* const CAP_VARIABLE = "TAGREACH_KERNELS";

KernelLevel AskCpu() {
#ifdef TAGREACH_X86_KERNELS
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  // Requiring avx2 here makes the levels nest, which lets CpuRunsLevel compare with <=.
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vpopcntdq");
  return avx512 ? KernelLevel::Avx512 : avx2 ? KernelLevel::Avx2 : KernelLevel::Baseline;
#else
  return KernelLevel::Baseline;
#endif
}

KernelLevel ReadCap() {
  const char* value = std::getenv(CAP_VARIABLE);
  if (value == nullptr || value[0] == '\0') return KernelLevel::Avx512;
  // The match is exact and case-sensitive: avx2 is accepted, AVX2 reaches the throw.
  for (KernelLevel level : KERNEL_LEVELS)
    if (std::string(value) == KernelLevelName(level)) return level;
  throw CFailure(std::string(CAP_VARIABLE) + "=" + value +
                 ": not a kernel level (baseline, avx2 or avx512)");
}

}  // namespace

const char* KernelLevelName(KernelLevel level) {
  switch (level) {
    case KernelLevel::Avx512: return "avx512";
    case KernelLevel::Avx2: return "avx2";
    case KernelLevel::Baseline: break;
  }
  return "baseline";
}

KernelLevel CpuKernelLevel() {
  static const KernelLevel level = AskCpu();
  return level;
}

bool CpuRunsLevel(KernelLevel level) { return level <= CpuKernelLevel(); }

KernelLevel KernelLevelCap() {
  // If ReadCap throws, the static stays uninitialized and the next call reads the variable again.
  static const KernelLevel cap = ReadCap();
  return cap;
}

KernelLevel ChosenKernelLevel() {
  // The cap can only lower the level: an Avx512 CPU capped at avx2 gives Avx2, a Baseline CPU with
  // that cap stays Baseline.
  static const KernelLevel chosen = std::min(CpuKernelLevel(), KernelLevelCap());
  return chosen;
}

}  // namespace orvsnp
