// Records of phased-haplotype panels.
#include "SnpData.h"

namespace orvsnp {

namespace {

const char MISSING_ALLELE = '0';
const char* const INCONSISTENT_ALLELES = "inconsistent alleles found\n";
const char* const UNEXPECTED_ALLELE = "Unexpected value for first allele\n";
const char* const HAPLO_OUT_OF_BOUND = "Out of bound in sample index for which to set haplotype\n";

}  // namespace

// Counts the non-missing allele characters in sample order (hap1 before
// hap2); the allele met first stays allele1 unless the other is strictly more
// frequent. Alleles not met keep their values; a third allele fails.
double HaplotypeData::SetAlleles() {
  int count1 = 0;
  int count2 = 0;
  int found = 0;
  for (const Haplotype& h : haps) {
    bool hap1IntroducedAllele2 = false;
    for (int side = 0; side < 2; ++side) {
      const char allele = side == 0 ? h.hap1 : h.hap2;
      if (allele == MISSING_ALLELE) continue;
      if (found == 0) {
        allele1 = allele;
        count1 = 1;
        found = 1;
      } else if (found == 1) {
        if (allele == allele1) {
          ++count1;
        } else {
          allele2 = allele;
          count2 = 1;
          found = 2;
          hap1IntroducedAllele2 = side == 0;
        }
      } else if (allele == allele1) {
        ++count1;
      } else if (allele == allele2) {
        ++count2;
      } else {
        throw CFailure(side == 1 && hap1IntroducedAllele2 ? INCONSISTENT_ALLELES : UNEXPECTED_ALLELE);
      }
    }
  }
  if (count1 < count2) {
    std::swap(allele1, allele2);
    std::swap(count1, count2);
  }
  maf = count1 == 0 ? 0 : static_cast<double>(count2) / (count1 + count2);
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
