// Two-SNP r2 by expectation-maximisation over the haplotypes of a list of
// samples: tallying the samples, then estimating from the tallies.
#include <cmath>
#include <iostream>
#include <string>

#include "SnpData.h"

namespace orvsnp {

namespace {

const char* const HAPLOTYPE_LOGIC_ERROR = "logic error in determining haplotypes\n";
const char* const CHROMOSOME_COUNT_CONDITION = "(int)(2*sampleIndex.size()-nN) == (int) nChrom";

// The double machine epsilon, added inside every logarithm of the likelihood.
const double LOG_EPSILON = 2.220446049250313e-16;
// Pseudo-count added to each direct tally for the start of the EM, and the
// four of them added to the number of chromosomes.
const double PSEUDO_COUNT = 0.1;
const double PSEUDO_CHROMOSOMES = 0.4;
const double START_LOG_LIKELIHOOD = -1e10;
const double CONVERGENCE_GAIN = 1e-8;
const int MAX_EM_PASSES = 1000;

const char* const SAMPLE_NAME_OF_ALL_POSITIONS = "null";

// Fails unless every position of sampleIndex is a genotype position of snp:
// the largest position is compared once against the length of geno.
void RequirePositionsWithin(const CSnpData& snp, unsigned int maxPosition) {
  if (maxPosition < snp.geno.size()) return;
  throw CFailure("Sample position " + std::to_string(maxPosition) + " is not below the " +
                 std::to_string(snp.geno.size()) + " genotypes of SNP " + snp.snpID);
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

namespace {

// The EM's state after a pass: the four haplotype frequencies and the two
// phase products of the next E-step.
struct EmState {
  double p11, p12, p21, p22;
  double coupling, repulsion;
};

// The four arguments of the logarithms of the log-likelihood and the one of
// the unresolved double heterozygotes, each a frequency plus the epsilon.
struct LikelihoodArguments {
  double q[5];
};

// The direct tallies with their pseudo-counts give the first phase products.
EmState StartEm(const CPairTallies& t, double nChrom) {
  const double w = nChrom + PSEUDO_CHROMOSOMES;
  EmState s;
  s.p11 = s.p12 = s.p21 = s.p22 = 0;
  s.coupling = ((t.h22 + PSEUDO_COUNT) / w) * ((t.h11 + PSEUDO_COUNT) / w);
  s.repulsion = ((t.h21 + PSEUDO_COUNT) / w) * ((t.h12 + PSEUDO_COUNT) / w);
  return s;
}

// One pass: the expected coupling share of the unresolved double
// heterozygotes (E-step), then the frequencies and phase products (M-step).
void EmPass(const CPairTallies& t, double nChrom, EmState& s) {
  const int nDH = t.nDH;
  const double c = s.coupling / (s.coupling + s.repulsion) * nDH;
  s.p11 = (t.h11 + c) / nChrom;
  s.p22 = (t.h22 + c) / nChrom;
  s.p12 = (t.h12 + (nDH - c)) / nChrom;
  s.p21 = ((nDH - c) + t.h21) / nChrom;
  s.coupling = s.p11 * s.p22;
  s.repulsion = s.p12 * s.p21;
}

LikelihoodArguments ArgumentsOf(const EmState& s) {
  return LikelihoodArguments{{s.p11 + LOG_EPSILON, s.p12 + LOG_EPSILON, s.p21 + LOG_EPSILON,
                              s.p22 + LOG_EPSILON, s.coupling + s.repulsion + LOG_EPSILON}};
}

// The log-likelihood of a pass, summed in this order.
double LogLikelihood(const CPairTallies& t, const LikelihoodArguments& a) {
  return t.h11 * std::log(a.q[0]) + t.h12 * std::log(a.q[1]) + t.h21 * std::log(a.q[2]) +
         t.h22 * std::log(a.q[3]) + t.nDH * std::log(a.q[4]);
}

bool IsDegenerate(const CPairTallies& t) {
  const bool snp1Monomorphic = t.h11 + t.h12 == 0 || t.h21 + t.h22 == 0;
  const bool snp2Monomorphic = t.h11 + t.h21 == 0 || t.h12 + t.h22 == 0;
  return (snp1Monomorphic || snp2Monomorphic) && t.nDH == 0;
}

double ChromosomesOf(const CPairTallies& t) { return t.h11 + t.h12 + t.h21 + t.h22 + 2 * t.nDH; }

EmState DirectFrequencies(const CPairTallies& t, double nChrom) {
  EmState s;
  s.p11 = t.h11 / nChrom;
  s.p12 = t.h12 / nChrom;
  s.p21 = t.h21 / nChrom;
  s.p22 = t.h22 / nChrom;
  s.coupling = s.repulsion = 0;
  return s;
}

double RsqOf(const EmState& s) {
  const double pA1 = s.p11 + s.p12;
  const double pB1 = s.p11 + s.p21;
  const double pA2 = s.p21 + s.p22;
  const double pB2 = s.p12 + s.p22;
  const double D = s.p11 - pA1 * pB1;
  return D * D / (pA1 * pB1 * pA2 * pB2);
}

// What the stopping test of a pass says, when it can be told without the
// logarithms.
enum class GainVerdict { Stop, GoOn, Unsure };

const double UNIT_ROUNDOFF = 1.1102230246251565e-16;  // 2^-53
// Bound of |ln q| for every argument q of the log-likelihood: q >= 2^-52 and
// q stays below 2.
const double MAX_ABS_LOG_ARGUMENT = 37.0;

/*
 * Decides the stopping test L - L0 < 1e-8 of a pass from the ratios of this
 * pass's and the previous pass's likelihood arguments, without logarithms.
 * L - L0 = sum of w ln(q / q0) with w the tallies; each logarithm is taken as
 * 2 artanh(z) with z = (q - q0) / (q + q0), summed to its z^5 term. The
 * verdict holds only when the estimate lies beyond a margin that covers the
 * series' truncation, the rounding of the estimate, and the rounding of the
 * two log-likelihoods as the plain evaluation computes them (five terms of
 * magnitude at most w * 37 each, every logarithm within one unit in the last
 * place): about 8e-13 per tallied haplotype or double heterozygote, over ten
 * times the rounding's bound.
 * Inside the margin, or on a not-a-number, the verdict is Unsure and the
 * caller evaluates both log-likelihoods exactly.
 */
GainVerdict JudgeGain(const CPairTallies& t, const LikelihoodArguments& now,
                      const LikelihoodArguments& before) {
  const double weight[5] = {static_cast<double>(t.h11), static_cast<double>(t.h12),
                            static_cast<double>(t.h21), static_cast<double>(t.h22),
                            static_cast<double>(t.nDH)};
  double gain = 0;
  double uncertainty = 0;
  double totalWeight = 0;
  for (int i = 0; i < 5; ++i) {
    if (weight[i] == 0) continue;
    const double z = (now.q[i] - before.q[i]) / (now.q[i] + before.q[i]);
    const double z2 = z * z;
    const double logRatio = 2 * z * (1 + z2 * (1.0 / 3 + z2 * (1.0 / 5)));
    const double absZ = std::fabs(z);
    const double truncation = (2.0 / 7) * absZ * z2 * z2 * z2 / (1 - z2);
    gain += weight[i] * logRatio;
    uncertainty += weight[i] * (truncation + 64 * UNIT_ROUNDOFF * std::fabs(logRatio));
    totalWeight += weight[i];
  }
  uncertainty += 128 * UNIT_ROUNDOFF * MAX_ABS_LOG_ARGUMENT * totalWeight + 1e-300;
  uncertainty *= 1.5;
  if (gain - uncertainty >= CONVERGENCE_GAIN) return GainVerdict::GoOn;
  if (gain + uncertainty < CONVERGENCE_GAIN) return GainVerdict::Stop;
  return GainVerdict::Unsure;
}

}  // namespace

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
      GainVerdict verdict = JudgeGain(t, arguments, previousArguments);
      if (verdict == GainVerdict::Unsure) {
        const double gain = LogLikelihood(t, arguments) - LogLikelihood(t, previousArguments);
        verdict = gain < CONVERGENCE_GAIN ? GainVerdict::Stop : GainVerdict::GoOn;
      }
      if (verdict == GainVerdict::Stop) break;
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
