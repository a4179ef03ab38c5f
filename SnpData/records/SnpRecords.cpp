// Genotype, SNP, sample and pair records of linkage-format panels.
#include <cmath>
#include <iomanip>
#include <iostream>

#include "SnpData/records/GenotypeAlleles.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const char* const BAD_HAP1 = "Invalid haplotype specified for hap1";
const char* const BAD_HAP2 = "Invalid haplotype specified for hap2";
const char* const BAD_SAMPLE_INDEX = "Bad sample index for which to set genotype\n";

// The cast matters where char is signed: a code of -1 becomes 255 and is refused, while a plain
// comparison with 4 would let it through.
bool IsValidCode(char code) { return static_cast<unsigned char>(code) <= 4; }

}  // namespace

CGenotype::CGenotype() : hap1(NUCLEOTIDE_N), hap2(NUCLEOTIDE_N), phased(false) {}
// Stores both codes as given; the range test is made only in SetHap1 and SetHap2.
CGenotype::CGenotype(char h1, char h2) : hap1(h1), hap2(h2), phased(false) {}
CGenotype::CGenotype(char h1, char h2, bool isPhased) : hap1(h1), hap2(h2), phased(isPhased) {}

void CGenotype::SetHap1(char code) {
  if (!IsValidCode(code)) throw CFailure(BAD_HAP1);
  hap1 = code;
}

void CGenotype::SetHap2(char code) {
  if (!IsValidCode(code)) throw CFailure(BAD_HAP2);
  hap2 = code;
}

// The labels stay missing and maf stays 0 until SetAlleles derives them from the genotypes.
CSnpData::CSnpData()
    : seq("Unknown"), pos(0), allele1(NUCLEOTIDE_N), allele2(NUCLEOTIDE_N), maf(0) {}

CSnpData::CSnpData(std::string id, std::string sequence, double position)
    : snpID(std::move(id)), seq(std::move(sequence)), pos(position),
      allele1(NUCLEOTIDE_N), allele2(NUCLEOTIDE_N), maf(0) {}

CSnpData::CSnpData(std::string id, std::string sequence, double position, int nSamples)
    : CSnpData(std::move(id), std::move(sequence), position) {
  // Tested before the cast below, which would turn a negative count into a huge size.
  Require(nSamples >= 0, "nSamples >= 0");
  // Each new genotype is default-constructed, so every sample starts as an unphased no-call.
  geno.resize(static_cast<size_t>(nSamples));
}

// The index is unsigned, so one upper bound covers it. The phased flag is written last, once both
// codes have passed their checks.
void CSnpData::SetGeno(unsigned int index, char h1, char h2, bool isPhased) {
  if (index >= geno.size()) throw CFailure(BAD_SAMPLE_INDEX);
  geno[index].SetHap1(h1);
  geno[index].SetHap2(h2);
  geno[index].phased = isPhased;
}

// Major allele, minor allele and minor-allele frequency of the called codes.
void CSnpData::SetAlleles() { maf = CountGenotypeAlleles(geno, allele1, allele2); }

// Only hap1 decides whether a genotype counts as called, so a half call counts when its code is in
// hap1. Three such genotypes out of four give 0.75.
double CSnpData::GetCallRate() const {
  int called = 0;
  for (const CGenotype& g : geno)
    if (g.hap1 != NUCLEOTIDE_N) ++called;
  return static_cast<double>(called) / static_cast<double>(geno.size());
}

// Codes are cast to int because a char would be written as a raw control character; a genotype
// with codes 1 and 2 shows as 12. std::cout keeps fixed notation and precision 0 afterwards.
void CSnpData::print() const {
  std::cout << std::fixed << std::setprecision(0);
  std::cout << "snpID\t" << snpID << "\n";
  std::cout << "seq\t" << seq << "\n";
  std::cout << "pos\t" << pos << "\n";
  std::cout << "allele1\t" << static_cast<int>(allele1) << "\n";
  std::cout << "allele2\t" << static_cast<int>(allele2) << "\n";
  std::cout << std::setprecision(4) << "maf\t" << maf << "\n" << std::setprecision(0);
  std::cout << "geno\t" << geno.size() << "\t";
  for (const CGenotype& g : geno)
    std::cout << " " << static_cast<int>(g.hap1) << static_cast<int>(g.hap2);
  std::cout << "\n";
}

CSnpInfo::CSnpInfo(std::string id, std::string sequence, double position)
    : seq(std::move(sequence)), pos(position), snpID(std::move(id)) {}

// Orders by sequence name, then position, then snpID. Positions no more than SAME_LOCUS_EPSILON
// apart count as equal, so the snpID decides between them.
bool CSnpInfo::ltSnpInfo::operator()(const CSnpInfo& a, const CSnpInfo& b) const {
  const int bySeq = a.seq.compare(b.seq);
  if (bySeq != 0) return bySeq < 0;
  if (a.pos < b.pos - SAME_LOCUS_EPSILON) return true;
  if (a.pos > b.pos + SAME_LOCUS_EPSILON) return false;
  return a.snpID < b.snpID;
}

CSampleData::CSampleData() : sex(0), phenotype(0), index(0) {}

CSampleData::CSampleData(std::string family, std::string individual, std::string father,
                         std::string mother, char sexCode, char phenotypeCode, int sampleIndex)
    : individualID(std::move(individual)), familyID(std::move(family)),
      fatherID(std::move(father)), motherID(std::move(mother)), sex(sexCode),
      phenotype(phenotypeCode), index(sampleIndex) {}

CSnpPair::CSnpPair() : pos1(0), pos2(0), r2(0) {}

// Arguments are grouped by kind, not by SNP: both ids, both sequences, then both positions.
// Swapped strings would still compile.
CSnpPair::CSnpPair(std::string id1, std::string id2, std::string sequence1, std::string sequence2,
                   double position1, double position2, double rsq)
    : snpID1(std::move(id1)), snpID2(std::move(id2)), seq1(std::move(sequence1)),
      seq2(std::move(sequence2)), pos1(position1), pos2(position2), r2(rsq) {}

}  // namespace orvsnp
