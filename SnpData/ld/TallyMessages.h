// Failure texts of the two-SNP tallies, shared by the plain rules and the
// packed ones so that both raise the very same message.
#pragma once

#include <string>

#include "SnpData/SnpData.h"

namespace orvsnp {
namespace tally {

const char* const HAPLOTYPE_LOGIC_ERROR = "logic error in determining haplotypes\n";

// A sample list whose largest position is maxPosition does not fit snp.
inline std::string PositionFailure(const CSnpData& snp, unsigned int maxPosition) {
  return "Sample position " + std::to_string(maxPosition) + " is not below the " +
         std::to_string(snp.geno.size()) + " genotypes of SNP " + snp.snpID;
}

}  // namespace tally
}  // namespace orvsnp
