// Which vector kernels a run uses: one list of levels, one question to the
// CPU, one table per dispatch site.
//
// The binary is built for baseline x86-64. The faster kernels are compiled
// beside the baseline ones, each function marked with the target macro of
// its level, and picked at run time. Every kernel gives the same bytes, so
// the choice changes only the speed.
//
// Levels, lowest first (KernelLevel):
//   baseline  plain C++ for any x86-64 machine (and any other machine);
//   avx2      AVX2 with FMA, POPCNT, BMI1 and BMI2 (Haswell and later): the
//             256-bit kernels, which also count bits with POPCNT;
//   avx512    AVX-512 F, BW, VL and DQ with VPOPCNTDQ, on top of avx2.
// A CPU with POPCNT but without AVX2 (before 2013) runs the baseline: the
// popcount-only kernels of earlier versions were folded into avx2, which
// uses the instruction too.
//
// TAGREACH_KERNELS=baseline|avx2|avx512 in the environment caps the level
// (TAGREACH_KERNELS=baseline holds every dispatch to the baseline kernels,
// so that the test suite runs each path on any machine); another value
// fails the run.
//
// A dispatch site (see PackedGenotypes.cpp, BatchEM.cpp, PredictorScan.cpp)
// holds one KernelTable: per level the function that runs there and the
// level it was built for. Until a site has a kernel of a level, that level's
// entry is the kernel of the level below, built for that lower level:
//
//   const KernelTable<BatchKernel> BATCH_KERNELS = {{
//       {&RunBatchBaseline, KernelLevel::Baseline},
//       {&RunBatchAvx2, KernelLevel::Avx2},
//       {&RunBatchAvx2, KernelLevel::Avx2},  // no AVX-512 kernel yet
//   }};
//
// and calls BATCH_KERNELS.Chosen() (kept in a static where the call is hot),
// or BATCH_KERNELS.At(level) for a given level (tests). An AVX-512 kernel is a function marked
// TAGREACH_TARGET_AVX512 put in the third entry. Kernel functions are
// compiled only under TAGREACH_X86_KERNELS; elsewhere every entry is the
// baseline.
#pragma once

#include <cstddef>

namespace orvsnp {

// Defined where the vector kernels are compiled (GCC or Clang on x86).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TAGREACH_X86_KERNELS 1
#endif

// The one spelling of a function that is always inlined: the inner steps
// of the kernels, inlined into each kernel so that they take its target.
#define TAGREACH_ALWAYS_INLINE inline __attribute__((always_inline))

// The instructions of each level, for the functions that hold its kernels
// (and for the always-inlined helpers that only they call).
#define TAGREACH_TARGET_AVX2 __attribute__((target("avx2,fma,popcnt,bmi,bmi2")))
#define TAGREACH_TARGET_AVX512 \
  __attribute__((target("avx2,fma,popcnt,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512dq,avx512vpopcntdq")))

enum class KernelLevel { Baseline, Avx2, Avx512 };
const std::size_t KERNEL_LEVEL_COUNT = 3;
// Every level, lowest first.
const KernelLevel KERNEL_LEVELS[KERNEL_LEVEL_COUNT] = {KernelLevel::Baseline, KernelLevel::Avx2,
                                                       KernelLevel::Avx512};

// "baseline", "avx2" or "avx512".
const char* KernelLevelName(KernelLevel level);

// The highest level this CPU runs; asked once.
KernelLevel CpuKernelLevel();
// True when this CPU runs the level, capped or not (so that tests can still
// run every kernel the machine has).
bool CpuRunsLevel(KernelLevel level);
// The cap TAGREACH_KERNELS sets (avx512 when it is unset or empty); read
// once. Fails naming the variable when its value is not a level.
KernelLevel KernelLevelCap();
// The level of this run: the CPU's, capped by TAGREACH_KERNELS.
KernelLevel ChosenKernelLevel();
// True when TAGREACH_KERNELS=baseline holds this run to the baseline kernels.
inline bool BaselineKernelsForced() { return KernelLevelCap() == KernelLevel::Baseline; }

// One dispatch site's kernels, indexed by level.
template <typename Function>
struct KernelTable {
  struct Entry {
    Function function;
    KernelLevel builtFor;  // the level whose instructions the function uses
  };
  Entry entries[KERNEL_LEVEL_COUNT];

  const Entry& EntryAt(KernelLevel level) const { return entries[static_cast<std::size_t>(level)]; }
  Function At(KernelLevel level) const { return EntryAt(level).function; }
  // The kernel of this run's level, and the name of the level it was built
  // for (what --version lists).
  Function Chosen() const { return At(ChosenKernelLevel()); }
  const char* ChosenName() const { return KernelLevelName(EntryAt(ChosenKernelLevel()).builtFor); }
};

}  // namespace orvsnp
