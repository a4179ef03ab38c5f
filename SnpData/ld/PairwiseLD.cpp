// Two-SNP r2 by expectation-maximisation over the haplotypes of a list of
// samples: tallying the samples, then estimating from the tallies.
#include <cmath>
#include <iostream>
#include <string>

#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/TallyMessages.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

using tally::HAPLOTYPE_LOGIC_ERROR;
const char* const CHROMOSOME_COUNT_CONDITION = "(int)(2*sampleIndex.size()-nN) == (int) nChrom";


const char* const SAMPLE_NAME_OF_ALL_POSITIONS = "null";

// Fails unless every position of sampleIndex is a genotype position of snp:
// the largest position is compared once against the length of geno.
void RequirePositionsWithin(const CSnpData& snp, unsigned int maxPosition) {
  if (maxPosition < snp.geno.size()) return;
  throw CFailure(tally::PositionFailure(snp, maxPosition));
}

}  // namespace

/*
 * Tallies the two-SNP haplotypes of the listed samples. Each sample falls
 * under the first rule that fits:
 *   a no-call at either SNP           -> 2 chromosomes to nN;
 *   heterozygous at both SNPs         -> nDH, unless both genotypes are
 *                                        phased: then the phase read off hap1;
 *   snp1 homozygous A1 (or A2)        -> two A1 (A2) haplotypes, with the B
 *                                        alleles of snp2;
 *   otherwise                         -> one A1 and one A2 haplotype, with
 *                                        snp2's hap1 on both.
 * A snp2 hap1 that is neither B1 nor B2 in the last three rules fails with
 * "logic error in determining haplotypes\n". With verbose, dumps both SNPs
 * and writes one line per sample with the running sums.
 * Precondition checked once per call: every position of sampleIndex is below
 * the number of genotypes of both SNPs; a position that is not fails naming
 * the position, the number of genotypes and the SNP.
 * Returns the six tallies; their chromosomes add up to twice the samples.
 */
CPairTallies TallyPair(const CSnpData& snp1, const CSnpData& snp2,
                       const SampleIndexList& sampleIndex, bool verbose) {
  if (!sampleIndex.empty()) {
    unsigned int maxPosition = 0;
    for (const auto& entry : sampleIndex)
      if (entry.first > maxPosition) maxPosition = entry.first;
    RequirePositionsWithin(snp1, maxPosition);
    RequirePositionsWithin(snp2, maxPosition);
  }

  if (verbose) {
    snp1.print();
    snp2.print();
  }

  const char A1 = snp1.allele1;
  const char A2 = snp1.allele2;
  const char B1 = snp2.allele1;
  const char B2 = snp2.allele2;
  CPairTallies t;
  for (const auto& entry : sampleIndex) {
    const CGenotype& g1 = snp1.geno[entry.first];
    const CGenotype& g2 = snp2.geno[entry.first];
    const char x1 = g1.hap1, x2 = g1.hap2;
    const char y1 = g2.hap1, y2 = g2.hap2;

    if (x1 == NUCLEOTIDE_N || x2 == NUCLEOTIDE_N || y1 == NUCLEOTIDE_N || y2 == NUCLEOTIDE_N) {
      t.nN += 2;
    } else if (x1 != x2 && y1 != y2) {
      if (!(g1.phased && g2.phased)) {
        t.nDH += 1;
      } else if ((x1 == A1 && y1 == B1) || (x1 == A2 && y1 == B2)) {
        t.h11 += 1;
        t.h22 += 1;
      } else {
        t.h12 += 1;
        t.h21 += 1;
      }
    } else if (x1 == A1 && x2 == A1) {
      if (y1 != y2) {
        t.h11 += 1;
        t.h12 += 1;
      } else if (y1 == B1) {
        t.h11 += 2;
      } else if (y1 == B2) {
        t.h12 += 2;
      } else {
        throw CFailure(HAPLOTYPE_LOGIC_ERROR);
      }
    } else if (x1 == A2 && x2 == A2) {
      if (y1 != y2) {
        t.h21 += 1;
        t.h22 += 1;
      } else if (y1 == B1) {
        t.h21 += 2;
      } else if (y1 == B2) {
        t.h22 += 2;
      } else {
        throw CFailure(HAPLOTYPE_LOGIC_ERROR);
      }
    } else if (y1 == B1) {
      t.h11 += 1;
      t.h21 += 1;
    } else if (y1 == B2) {
      t.h12 += 1;
      t.h22 += 1;
    } else {
      throw CFailure(HAPLOTYPE_LOGIC_ERROR);
    }

    if (verbose) {
      std::cout << entry.second << "\t(" << static_cast<int>(x1) << "," << static_cast<int>(x2)
                << ")\t(" << static_cast<int>(y1) << "," << static_cast<int>(y2) << ")\t"
                << static_cast<int>(g1.phased) << " " << static_cast<int>(g2.phased)
                << "\tSums:\t" << t.h11 << ", " << t.h12 << ", " << t.h21 << ", " << t.h22
                << ", " << t.nDH << "\n";
    }
  }

  const double nChrom = t.h11 + t.h12 + t.h21 + t.h22 + 2 * t.nDH;
  Require((int)(2 * sampleIndex.size() - t.nN) == (int)nChrom, CHROMOSOME_COUNT_CONDITION);
  return t;
}


/*
 * r2 from the six tallies, the plain evaluation kept as the reference. A SNP
 * showing one allele only among the directly counted haplotypes makes the
 * pair degenerate: without unresolved double heterozygotes the result is 0
 * (so too for no usable sample at all). Without unresolved double
 * heterozygotes the haplotype frequencies are the tallies over the
 * chromosomes used; with them, an EM shares each between coupling and
 * repulsion phase, starting from the tallies plus a pseudo-count of 0.1,
 * until the log-likelihood gains less than 1e-8 (or falls), for at most 1000
 * passes. With verbose, writes the tallies and one line per EM pass that went
 * on. Returns D^2 / (pA1 pB1 pA2 pB2), between 0 and 1.
 */
double EstimateRsqPlain(const CPairTallies& t, bool verbose) {
  using namespace em;
  const double nChrom = ChromosomesOf(t);
  if (verbose) {
    std::cout << t.h11 << "\t" << t.h12 << "\t" << t.h21 << "\t" << t.h22 << "\t" << t.nDH << "\t"
              << t.nN << "\n";
  }
  if (IsDegenerate(t)) return 0;
  if (t.nDH == 0) return RsqOf(DirectFrequencies(t, nChrom));

  EmState s = StartEm(t, nChrom);
  double previousLogLikelihood = START_LOG_LIKELIHOOD;
  for (int pass = 0;;) {
    EmPass(t, nChrom, s);
    const double logLikelihood = LogLikelihood(t, ArgumentsOf(s));
    if (pass > 0 && logLikelihood - previousLogLikelihood < CONVERGENCE_GAIN) break;
    previousLogLikelihood = logLikelihood;
    if (verbose) {
      std::cout << "EM:\t" << pass + 1 << "\t" << s.p11 << "\t" << s.p12 << "\t" << s.p21 << "\t"
                << s.p22 << "\t" << logLikelihood << "\n";
    }
    pass += 1;
    if (pass > MAX_EM_PASSES - 1) break;
  }
  return RsqOf(s);
}

/*
 * The same r2 as EstimateRsqPlain, bit for bit, with the EM's stopping test
 * decided from ratios of the likelihood arguments wherever that is certain
 * (see JudgeGain); only a pass close to the threshold evaluates the two
 * log-likelihoods, with the very expressions of the plain path. The passes
 * themselves are the plain ones. The verbose trace uses the plain path.
 */
double EstimateRsq(const CPairTallies& t, bool verbose) {
  using namespace em;
  if (verbose) return EstimateRsqPlain(t, true);
  const double nChrom = ChromosomesOf(t);
  if (IsDegenerate(t)) return 0;
  if (t.nDH == 0) return RsqOf(DirectFrequencies(t, nChrom));

  EmState s = StartEm(t, nChrom);
  LikelihoodArguments previousArguments = {{0, 0, 0, 0, 0}};
  for (int pass = 0;;) {
    EmPass(t, nChrom, s);
    const LikelihoodArguments arguments = ArgumentsOf(s);
    if (pass > 0) {
      if (DecideGain(t, arguments, previousArguments) == GainVerdict::Stop) break;
    }
    previousArguments = arguments;
    pass += 1;
    if (pass > MAX_EM_PASSES - 1) break;
  }
  return RsqOf(s);
}

double CalculateRS(const CSnpData& snp1, const CSnpData& snp2, SampleIndexList& sampleIndex,
                   bool verbose) {
  return EstimateRsq(TallyPair(snp1, snp2, sampleIndex, verbose), verbose);
}

double CalculateRS(const CSnpData& snp1, const CSnpData& snp2, SampleIndexList& sampleIndex) {
  return CalculateRS(snp1, snp2, sampleIndex, false);
}

// Uses every genotype position of snp1, in ascending order, named "null".
double CalculateRS(const CSnpData& snp1, const CSnpData& snp2) {
  SampleIndexList allPositions;
  allPositions.reserve(snp1.geno.size());
  for (unsigned int i = 0; i < snp1.geno.size(); ++i)
    allPositions.emplace_back(i, SAMPLE_NAME_OF_ALL_POSITIONS);
  return CalculateRS(snp1, snp2, allPositions);
}

}  // namespace orvsnp
