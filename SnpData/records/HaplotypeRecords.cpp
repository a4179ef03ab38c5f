// Records of phased-haplotype panels.
#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const char* const HAPLO_OUT_OF_BOUND = "Out of bound in sample index for which to set haplotype\n";

}  // namespace

// Major allele, minor allele and minor-allele frequency of the non-missing
// allele characters; returns maf.
double HaplotypeData::SetAlleles() {
  maf = CountAlleles(haps, MISSING_ALLELE, allele1, allele2);
  return maf;
}

void HaplotypeData::SetHaplo(unsigned int index, char a, char b) {
  if (index >= haps.size()) throw CFailure(HAPLO_OUT_OF_BOUND);
  haps[index].hap1 = a;
  haps[index].hap2 = b;
}

bool CHaploLess::operator()(const HaplotypeData& a, const HaplotypeData& b) const {
  if (a.pos != b.pos) return a.pos < b.pos;
  return a.snpID < b.snpID;
}

}  // namespace orvsnp
