// Writing the kept SNPs as the panels tagreach reads: a linkage .ped/.info
// pair, a Broad haplotype/SNP pair and an Oxford haplotype/SNP pair.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/SampleSheet.h"
#include "convert/SiteCalls.h"

namespace tagconvert {

// How many SNPs a panel holds and how many it left out, and why.
struct PanelCounts {
  std::size_t snps = 0;
  std::size_t leftOutUnphased = 0;  // phased panels: a heterozygous call of unknown phase
  std::size_t leftOutMissing = 0;   // Oxford panel: a missing allele, which it cannot show
};

// PREFIX.info: "name<TAB>position" per SNP. PREFIX.ped: per sample the six
// pedigree columns and two allele codes per SNP (1 to 4 for A, C, G, T),
// 0 0 for a call with any allele missing.
PanelCounts WriteLinkagePanel(const std::string& prefix, const SampleSheet& sheet,
                              const std::vector<const SiteCalls*>& sites);

// PREFIX.broad.snps: "name<TAB>position<TAB>target<TAB>predictor" per SNP,
// each flag 1 unless its list is given and does not name the SNP.
// PREFIX.broad.haps: two lines per sample, first and second chromosome, each
// "individual T" and one base per SNP, 0 for a missing allele. SNPs with an
// unphased heterozygous call are left out.
PanelCounts WriteBroadPanel(const std::string& prefix, const SampleSheet& sheet,
                            const std::vector<SiteCalls>& sites,
                            const std::vector<std::string>& targets,
                            const std::vector<std::string>& predictors);

// PREFIX.oxford.snps: the header "position 0 1" and "position REF ALT" per
// SNP. PREFIX.oxford.haps: two lines per sample, first and second chromosome,
// 0 for the reference and 1 for the alternate allele per SNP. SNPs with an
// unphased heterozygous call or a missing allele are left out.
PanelCounts WriteOxfordPanel(const std::string& prefix, const SampleSheet& sheet,
                             const std::vector<SiteCalls>& sites);

}  // namespace tagconvert
