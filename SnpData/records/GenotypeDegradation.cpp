// Genotype degradation: simulated genotyping errors and missing calls on the
// genotypes of one SNP, drawing from the C library's rand().
//
// The generator is never seeded by the program, so a run draws the same
// sequence every time. The order of the draws below is part of the behaviour:
// every later draw of the run shifts with it.
#include <cstdlib>

#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const double DEFAULT_ALLELE_BIAS = 0.5;

// A uniform value in [0, 1]: rand() divided by RAND_MAX in double arithmetic.
double DrawUniform() { return static_cast<double>(std::rand()) / RAND_MAX; }

// Precondition: p has passed the call-rate check.
// Visits every genotype, draws one value for each whatever its codes, and
// turns the genotype into a no-call when the draw exceeds p and the genotype
// is of the kind selected by turnsMissing.
template <typename Selection>
void DropCalls(std::vector<CGenotype>& geno, double p, Selection turnsMissing) {
  for (CGenotype& g : geno) {
    const double u = DrawUniform();
    if (u > p && turnsMissing(g)) {
      g.SetHap1(NUCLEOTIDE_N);
      g.SetHap2(NUCLEOTIDE_N);
    }
  }
}

// Checks a keep-probability; true when it means "keep every call", so that
// nothing needs to be drawn.
bool KeepsEveryCall(double p) {
  Require(p <= 1.0 && p >= 0.0, "p<=1.0 && p>=0.0");
  return p >= ALMOST_ONE;
}

}  // namespace

// A random non-missing allele code, 1 to 4.
unsigned short RollDie() { return static_cast<unsigned short>(1 + std::rand() % 4); }

// A fair coin: 0 or 1.
unsigned short FlipCoin() { return static_cast<unsigned short>(std::rand() % 2); }

// Genotyping errors. A called homozygote becomes the heterozygote (A, B) with
// probability p_hom_err; a genotype with two different codes (a heterozygote
// or a half call) becomes homozygous with probability p_het_err, for allele X
// with probability allele_bias and for allele Y otherwise.
// A and B are the SNP's alleles, rolled on the die where a label is missing
// (a monomorphic or uncalled SNP); X and Y are A and B in an order chosen by
// one coin toss per call. Both rates above ALMOST_ONE mean "no errors": the
// SNP is left alone and nothing is drawn. allele1, allele2 and maf are not
// recomputed and the phased flags are never touched.
void CSnpData::ApplyErrorRate(double p_hom_err, double p_het_err, double allele_bias) {
  Require(p_hom_err <= 1 && p_hom_err >= 0, "p_hom_err<=1 && p_hom_err>=0");
  Require(p_het_err <= 1 && p_het_err >= 0, "p_het_err<=1 && p_het_err>=0");
  Require(allele_bias <= 1 && allele_bias >= 0, "allele_bias<=1 && allele_bias>=0");
  if (p_hom_err > ALMOST_ONE && p_het_err > ALMOST_ONE) return;

  // The die never yields NUCLEOTIDE_N, so when allele2 is missing the first
  // roll is taken.
  char alleleA = allele1;
  if (alleleA == NUCLEOTIDE_N) {
    do {
      alleleA = static_cast<char>(RollDie());
    } while (alleleA == allele2);
  }
  char alleleB = allele2;
  if (alleleB == NUCLEOTIDE_N || alleleB == alleleA) {
    do {
      alleleB = static_cast<char>(RollDie());
    } while (alleleB == alleleA);
  }

  const bool xIsA = FlipCoin() == 1;
  const char alleleX = xIsA ? alleleA : alleleB;
  const char alleleY = xIsA ? alleleB : alleleA;

  for (CGenotype& g : geno) {
    if (g.hap1 == g.hap2) {
      if (g.hap1 == NUCLEOTIDE_N) continue;
      const double u = DrawUniform();
      if (p_hom_err > u) {
        g.SetHap1(alleleA);
        g.SetHap2(alleleB);
      }
    } else {
      const double u = DrawUniform();
      if (p_het_err > u) {
        const double v = DrawUniform();
        const char allele = v <= allele_bias ? alleleX : alleleY;
        g.SetHap1(allele);
        g.SetHap2(allele);
      }
    }
  }
}

void CSnpData::ApplyErrorRate(double p) { ApplyErrorRate(p, p, DEFAULT_ALLELE_BIAS); }

void CSnpData::ApplyErrorRate(double p_hom_err, double p_het_err) {
  ApplyErrorRate(p_hom_err, p_het_err, DEFAULT_ALLELE_BIAS);
}

// Missing calls: each genotype is kept with probability p, otherwise it
// becomes a no-call. One value is drawn per genotype; p of ALMOST_ONE or more
// keeps everything without drawing.
void CSnpData::ApplyCallRate(const double& p) {
  if (KeepsEveryCall(p)) return;
  DropCalls(geno, p, [](const CGenotype&) { return true; });
}

// As ApplyCallRate, but only genotypes with two different codes can be lost.
void CSnpData::ApplyCallRateHet(const double& p) {
  if (KeepsEveryCall(p)) return;
  DropCalls(geno, p, [](const CGenotype& g) { return g.hap1 != g.hap2; });
}

// As ApplyCallRate, but only genotypes with two equal codes can be lost
// (no-calls included, which stay as they are).
void CSnpData::ApplyCallRateHom(const double& p) {
  if (KeepsEveryCall(p)) return;
  DropCalls(geno, p, [](const CGenotype& g) { return g.hap1 == g.hap2; });
}

}  // namespace orvsnp
