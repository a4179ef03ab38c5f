// The kernels the two-SNP estimates of this run use, by name ("baseline",
// "avx2", ...), for tagreach --version: the tallies of the packed genotypes
// (PackedGenotypes.cpp) and the batch EM (BatchEM.cpp).
#pragma once

#include <cstddef>

#include "SnpData/SnpData.h"
#include "SnpData/cpu/KernelChoice.h"

namespace orvsnp {

const char* TallyKernelName();
const char* BatchEmKernelName();

// EstimateRsqBatch with the kernel of the given level (precondition: the
// CPU runs it), for the tests of every level.
void EstimateRsqBatch(const CPairTallies* tallies, std::size_t count, double* out, KernelLevel level);

}  // namespace orvsnp
