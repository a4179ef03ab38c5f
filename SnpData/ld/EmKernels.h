// The kernels of the two-SNP EM (the batch EM and the certificate): the same
// lane-by-lane IEEE operations for baseline x86-64, for AVX2 (with FMA) and
// for AVX-512 (with VL and FMA), chosen at run time.
#pragma once

#include <cstddef>

#include "SnpData/SnpData.h"

namespace orvsnp {

enum class EmKernel { Baseline, Avx2, Avx512 };

// True when this CPU runs the kernel.
bool EmKernelAvailable(EmKernel kernel);
// The fastest kernel this CPU runs, at most the level TAGREACH_KERNELS names
// (baseline, avx2 or avx512), if it names one.
EmKernel ChosenEmKernel();
// "baseline", "avx2" or "avx512".
const char* EmKernelName(EmKernel kernel);

// EstimateRsqBatch with the kernel given (precondition: it is available).
void EstimateRsqBatch(const CPairTallies* tallies, std::size_t count, double* out, EmKernel kernel);

}  // namespace orvsnp
