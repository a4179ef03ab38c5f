// Writing the kept SNPs as the panels tagreach reads: a linkage .ped/.info
// pair, a Broad haplotype/SNP pair and an Oxford haplotype/SNP pair.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "SnpData/RunSupport.h"

#include "convert/SampleSheet.h"
#include "convert/SiteCalls.h"

namespace tagconvert {

// How many SNPs a panel holds and how many it left out, and why.
struct PanelCounts {
  std::size_t snps = 0;
  std::size_t leftOutUnphased = 0;  // phased panels: a heterozygous call of unknown phase
  std::size_t leftOutMissing = 0;   // Oxford panel: a missing allele, which it cannot show
};

// Panel files written in full but not yet put in place: PutInPlace puts them
// all in place together, so that a failure or a signal before it leaves
// every earlier file as it was.
class CPanelFiles {
 public:
  // A writer to Finish (not Close) when the file is written.
  orvsnp::CReportWriter& Open(const std::string& path);
  void PutInPlace();

 private:
  std::vector<std::unique_ptr<orvsnp::CReportWriter>> files_;
};

// PREFIX.info: "name<TAB>position" per SNP. PREFIX.ped: per sample the six
// pedigree columns and two allele codes per SNP (1 to 4 for A, C, G, T),
// 0 0 for a call with any allele missing. Sample j's calls stand at
// sheet.samples[j].slot. With `later`, the files wait there to be put in
// place; else they are put in place at once.
PanelCounts WriteLinkagePanel(const std::string& prefix, const SampleSheet& sheet,
                              const std::vector<const SiteCalls*>& sites,
                              CPanelFiles* later = nullptr);

// The same panel as a PLINK 1 binary fileset: PREFIX.bim ("chromosome name 0
// position A1 A2", tab-separated), PREFIX.fam (the six pedigree columns) and
// PREFIX.bed (magic 0x6c 0x1b 0x01, then per SNP two bits per sample: 00 two
// A1, 01 missing, 10 heterozygous, 11 two A2). A1 is the allele the .ped of
// the same panel shows first (the first allele of the first sample with a
// complete call), so that a reader taking A1 first where the .ped gives no
// order meets the alleles in the same order as in the .ped.
PanelCounts WriteBedPanel(const std::string& prefix, const std::string& chromosome,
                          const SampleSheet& sheet, const std::vector<const SiteCalls*>& sites,
                          CPanelFiles* later = nullptr);

// PREFIX.broad.snps: "name<TAB>position<TAB>target<TAB>predictor" per SNP,
// each flag 1 unless its list is given and does not name the SNP.
// PREFIX.broad.haps: two lines per sample, first and second chromosome, each
// "individual T" and one base per SNP, 0 for a missing allele. SNPs with an
// unphased heterozygous call are left out.
PanelCounts WriteBroadPanel(const std::string& prefix, const SampleSheet& sheet,
                            const std::vector<SiteCalls>& sites,
                            const std::vector<std::string>& targets,
                            const std::vector<std::string>& predictors,
                            CPanelFiles* later = nullptr);

// PREFIX.oxford.snps: the header "position 0 1" and "position REF ALT" per
// SNP. PREFIX.oxford.haps: two lines per sample, first and second chromosome,
// 0 for the reference and 1 for the alternate allele per SNP. SNPs with an
// unphased heterozygous call or a missing allele are left out.
PanelCounts WriteOxfordPanel(const std::string& prefix, const SampleSheet& sheet,
                             const std::vector<SiteCalls>& sites, CPanelFiles* later = nullptr);

}  // namespace tagconvert
