// Bit-planes of phased SNPs and single packed r2 calls.
#include "tagreach/PackedMarkers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Turns phased haplotypes into three bit planes per SNP, carriers of allele 1, carriers of allele
// 2 and called chromosomes, and computes single r2 values from them. The constructor fills the
// planes once. Each Packed function then checks its indices, builds its own scorer, sets the
// target, sets a marker pair if it needs one, and asks for one value.
const char MISSING_ALLELE = '0';
const std::size_t BITS_PER_WORD = 64;

// Bit 70 lands in word 1 under the mask 1 << 6. The one must be 64 bits wide, as shifting a plain
// int that far is undefined.
void SetBit(std::uint64_t* plane, std::size_t bit) {
  plane[bit / BITS_PER_WORD] |= std::uint64_t(1) << (bit % BITS_PER_WORD);
}

void RequireSnp(const CPackedPhasedSnps& snps, std::size_t snp) {
  orvsnp::Require(snp < snps.SnpCount(), "snp < snps.SnpCount()");
}

}  // namespace

// Members initialise in declaration order, so sampleCount_ must be declared before halfWords_, and
// snpCount_ before words_. An empty list gives zero SNPs and samples.
CPackedPhasedSnps::CPackedPhasedSnps(const std::vector<orvsnp::HaplotypeData>& haplo)
    : snpCount_(haplo.size()),
      sampleCount_(haplo.empty() ? 0 : haplo[0].haps.size()),
      halfWords_((sampleCount_ + BITS_PER_WORD - 1) / BITS_PER_WORD),
      words_(3 * snpCount_ * PlaneWords(), 0),
      partitioned_(snpCount_, 0) {
  for (std::size_t snp = 0; snp < snpCount_; ++snp) {
    const orvsnp::HaplotypeData& record = haplo[snp];
    // Planes are sized from the first record, so a longer one would set bits outside its own half.
    orvsnp::Require(record.haps.size() == sampleCount_, "record.haps.size() == sampleCount");
    std::uint64_t* carries1 = words_.data() + 3 * snp * PlaneWords();
    std::uint64_t* carries2 = carries1 + PlaneWords();
    std::uint64_t* called = carries2 + PlaneWords();
    // Second chromosomes start on a word boundary: 70 samples need 2 words, so sample 3 has bits 3
    // and 131, and bits 70 to 127 stay zero.
    const std::size_t hap2Bit = halfWords_ * BITS_PER_WORD;
    for (std::size_t s = 0; s < sampleCount_; ++s) {
      const orvsnp::Haplotype& h = record.haps[s];
      if (h.hap1 == record.allele1) SetBit(carries1, s);
      if (h.hap2 == record.allele1) SetBit(carries1, hap2Bit + s);
      if (h.hap1 == record.allele2) SetBit(carries2, s);
      if (h.hap2 == record.allele2) SetBit(carries2, hap2Bit + s);
      // One missing allele leaves both chromosomes of the sample uncalled, though the other may
      // still have a carrier bit.
      if (h.hap1 != MISSING_ALLELE && h.hap2 != MISSING_ALLELE) {
        SetBit(called, s);
        SetBit(called, hap2Bit + s);
      }
    }
    // The exclusive or is 1 where exactly one carrier bit is set, so a called chromosome with
    // neither allele, or both, leaves a bit here. A SNP with no called sample counts as
    // partitioned.
    std::uint64_t unparted = 0;
    for (std::size_t w = 0; w < PlaneWords(); ++w)
      unparted |= called[w] & ~(carries1[w] ^ carries2[w]);
    partitioned_[snp] = unparted == 0;
  }
}

// Each sample has two chromosomes, hence the halved limit.
CPackedRsqScorer::CPackedRsqScorer(const CPackedPhasedSnps& snps)
    : snps_(snps),
      planeWords_(snps.PlaneWords()),
      boundsExact_(snps.SampleCount() < EXACT_BOUND_COUNT_LIMIT / 2),
      target2_(planeWords_, 0),
      pairBlocks_(planeWords_ * packed_markers::PAIR_BLOCK, 0) {}

// r2 between SNPs a and b of the store: CalculateRS(haplo[a], haplo[b]).
double PackedCalculateRS(const CPackedPhasedSnps& snps, std::size_t a, std::size_t b) {
  RequireSnp(snps, a);
  RequireSnp(snps, b);
  CPackedRsqScorer scorer(snps);
  scorer.SetTarget(a);
  return scorer.SingleRsq(b);
}

// TwoMarkerRsq(haplo[target], haplo[m1], haplo[m2]).
double PackedTwoMarkerRsq(const CPackedPhasedSnps& snps, std::size_t target, std::size_t m1,
                          std::size_t m2) {
  RequireSnp(snps, target);
  RequireSnp(snps, m1);
  RequireSnp(snps, m2);
  CPackedRsqScorer scorer(snps);
  scorer.SetTarget(target);
  scorer.SetPair(m1, m2);
  // Index 0 is the only pair given to this fresh scorer.
  return scorer.PairRsq(0);
}

// ThreeMarkerRsq(haplo[target], haplo[m1], haplo[m2], haplo[m3]).
double PackedThreeMarkerRsq(const CPackedPhasedSnps& snps, std::size_t target, std::size_t m1,
                            std::size_t m2, std::size_t m3) {
  RequireSnp(snps, target);
  RequireSnp(snps, m1);
  RequireSnp(snps, m2);
  RequireSnp(snps, m3);
  CPackedRsqScorer scorer(snps);
  scorer.SetTarget(target);
  scorer.SetPair(m1, m2);
  return scorer.TripleRsq(m3, 0);
}
