// r2 for what the two-panel run writes of it: the 4-decimal text of the pair
// table and the bin of the distribution. Most EMs are decided by their
// certificate (EmCertificate.h) without running; the rest run exactly.
#pragma once

#include <cstddef>

#include "SnpData/SnpData.h"
#include "SnpData/cpu/KernelChoice.h"

namespace orvsnp {

// For every i below count, out[i] is a double whose 4-decimal fixed text and
// distribution bin (HighestBinBelow over the edges k * 0.01) are those of
// EstimateRsq(tallies[i], false); it is that r2 itself, bit for bit, for
// every tally set the certificate leaves open. Returns how many EMs the
// certificate decided. The second form uses the kernels of the level given
// (precondition: the CPU runs it).
std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out);
std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out,
                                KernelLevel level);

}  // namespace orvsnp
