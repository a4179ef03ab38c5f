// r2 of one, two and three predictor SNPs against a target SNP, counted
// directly from phased chromosomes.
#include "tagreach/multimarker/MultiMarkerRsq.h"

#include <cstddef>
#include <vector>

#include "tagreach/multimarker/MultiMarker.h"

namespace {

using orvsnp::HaplotypeData;
using orvsnp::MISSING_ALLELE;

// Codes of a haplotype marker: the chromosome carries the combination, or not.
const char CARRIES_COMBINATION = '1';
const char LACKS_COMBINATION = '2';

// Haplotype marker of a set of predictors: for each sample, whether each
// chromosome carries the predictor alleles `combination` (one per
// predictor). A sample missing an allele at any predictor is missing.
// Precondition: every predictor has at least sampleCount entries.
HaplotypeData CombinationMarker(std::size_t sampleCount, const HaplotypeData* const* predictors,
                                const char* combination, int predictorCount) {
  HaplotypeData marker;
  marker.haps.resize(sampleCount);
  for (std::size_t s = 0; s < sampleCount; ++s) {
    bool missing = false;
    bool carries1 = true;
    bool carries2 = true;
    for (int p = 0; p < predictorCount; ++p) {
      const orvsnp::Haplotype& h = predictors[p]->haps[s];
      if (h.hap1 == MISSING_ALLELE || h.hap2 == MISSING_ALLELE) missing = true;
      carries1 = carries1 && h.hap1 == combination[p];
      carries2 = carries2 && h.hap2 == combination[p];
    }
    const unsigned int index = static_cast<unsigned int>(s);
    if (missing)
      marker.SetHaplo(index, MISSING_ALLELE, MISSING_ALLELE);
    else
      marker.SetHaplo(index, carries1 ? CARRIES_COMBINATION : LACKS_COMBINATION,
                      carries2 ? CARRIES_COMBINATION : LACKS_COMBINATION);
  }
  marker.SetAlleles();
  return marker;
}

// Best r2 between the target and the haplotype markers of every combination
// of one allele per predictor (first predictor's allele varying slowest).
double BestCombinationRsq(const HaplotypeData& target, const HaplotypeData* const* predictors,
                          int predictorCount) {
  const std::size_t sampleCount = target.haps.size();
  for (int p = 0; p < predictorCount; ++p)
    orvsnp::Require(predictors[p]->haps.size() == sampleCount,
                    "predictor.haps.size() == target.haps.size()");
  double best = 0;
  const int combinationCount = 1 << predictorCount;
  for (int code = 0; code < combinationCount; ++code) {
    char combination[3];
    for (int p = 0; p < predictorCount; ++p) {
      const bool secondAllele = (code >> (predictorCount - 1 - p)) & 1;
      combination[p] = secondAllele ? predictors[p]->allele2 : predictors[p]->allele1;
    }
    const HaplotypeData marker = CombinationMarker(sampleCount, predictors, combination, predictorCount);
    const double r = CalculateRS(target, marker);
    if (r > best) best = r;
  }
  return best;
}

// Adds one chromosome to the counts: a carries allele a1 or a2, b carries b1
// or b2; a character that is neither allele of its SNP counts nowhere.
inline void CountChromosome(char a, char b, char a1, char a2, char b1, char b2, int& c11,
                            int& c12, int& c21, int& c22) {
  const int aSide = a == a1 ? 1 : (a == a2 ? 2 : 0);
  const int bSide = b == b1 ? 1 : (b == b2 ? 2 : 0);
  if (aSide == 1 && bSide == 1) ++c11;
  else if (aSide == 1 && bSide == 2) ++c12;
  else if (aSide == 2 && bSide == 1) ++c21;
  else if (aSide == 2 && bSide == 2) ++c22;
}

}  // namespace

double RsqFromHaplotypeCounts(int c11, int c12, int c21, int c22) {
  const int n = c11 + c12 + c21 + c22;
  if (n == 0) return 0;
  const double total = n;
  const double p11 = c11 / total;
  const double p12 = c12 / total;
  const double p21 = c21 / total;
  const double p22 = c22 / total;
  const double d = p11 * p22 - p12 * p21;
  const double denominator = (p11 + p12) * (p21 + p22) * (p11 + p21) * (p12 + p22);
  // A zero marginal makes D zero as well: the ratio is 0/0.
  if (denominator == 0) return 0;
  return d * d / denominator;
}

// r2 between phased SNPs a and b over the samples with all four alleles
// present, each of their chromosomes counted separately by the alleles it
// carries (allele1/allele2 of each SNP). Monomorphic SNPs or no usable
// sample give 0. Precondition: b has as many entries as a.
double CalculateRS(const orvsnp::HaplotypeData& a, const orvsnp::HaplotypeData& b) {
  orvsnp::Require(a.haps.size() == b.haps.size(), "a.haps.size() == b.haps.size()");
  const char a1 = a.allele1, a2 = a.allele2, b1 = b.allele1, b2 = b.allele2;
  int c11 = 0, c12 = 0, c21 = 0, c22 = 0;
  for (std::size_t s = 0; s < a.haps.size(); ++s) {
    const orvsnp::Haplotype& ha = a.haps[s];
    const orvsnp::Haplotype& hb = b.haps[s];
    if (ha.hap1 == MISSING_ALLELE || ha.hap2 == MISSING_ALLELE || hb.hap1 == MISSING_ALLELE ||
        hb.hap2 == MISSING_ALLELE)
      continue;
    CountChromosome(ha.hap1, hb.hap1, a1, a2, b1, b2, c11, c12, c21, c22);
    CountChromosome(ha.hap2, hb.hap2, a1, a2, b1, b2, c11, c12, c21, c22);
  }
  return RsqFromHaplotypeCounts(c11, c12, c21, c22);
}

// Best r2 between the target and the four haplotypes of (m1, m2), each
// turned into a two-code marker; samples missing an allele at m1 or m2 are
// left out. 0 when no haplotype is associated (or there is no sample).
// Precondition: all three records have the same number of entries.
double TwoMarkerRsq(const orvsnp::HaplotypeData& target, const orvsnp::HaplotypeData& m1,
                    const orvsnp::HaplotypeData& m2) {
  const HaplotypeData* const predictors[] = {&m1, &m2};
  return BestCombinationRsq(target, predictors, 2);
}

// As TwoMarkerRsq over the eight haplotypes of (m1, m2, m3).
double ThreeMarkerRsq(const orvsnp::HaplotypeData& target, const orvsnp::HaplotypeData& m1,
                      const orvsnp::HaplotypeData& m2, const orvsnp::HaplotypeData& m3) {
  const HaplotypeData* const predictors[] = {&m1, &m2, &m3};
  return BestCombinationRsq(target, predictors, 3);
}
