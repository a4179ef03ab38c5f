// Genotypes of a list of samples packed as bit-planes, one bit per list
// entry, and the six tallies of the two-SNP estimate counted from them with
// AND and popcount. The tallies are those of TallyPair, bit for bit, and go
// through the same EstimateRsq.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/SnpData.h"
#include "SnpData/cpu/OrderedParallel.h"

namespace orvsnp {

/*
 * SNPs packed over one sample list, in list order: bit i of every plane is
 * list entry i, so duplicates in the list give duplicate bits. Per SNP, with
 * its own labels allele1 and allele2, the planes are
 *   usable    neither code of the genotype is NUCLEOTIDE_N;
 *   het       usable and hap1 != hap2;
 *   allele1   usable and hap1 == allele1;
 *   allele2   usable, hap1 == allele2 and hap1 != allele1;
 *   phased    het and phased; stored only when some listed genotype has it.
 * A SNP is stored as blocks of 256 samples, each holding four 64-bit words of
 * every plane, plane after plane; bits past the end of the list are 0. That
 * is at most five bits per sample and SNP, held for all SNPs of the store in
 * one vector of words (Reserve makes it one allocation).
 *
 * A SNP with fewer genotypes than the largest listed position needs (the
 * list not being empty) is stored without planes, with the failure
 * TallyPair raises for it; TallyPackedPair raises that failure when the SNP
 * is tallied, so a SNP that is never tallied never fails.
 *
 * Two stores can be tallied against each other when they were built over
 * the same sample list; a SNP keeps its index in its store until Clear.
 */
class CPackedGenotypes {
 public:
  // Copies the positions of sampleIndex; the names are not needed.
  explicit CPackedGenotypes(const SampleIndexList& sampleIndex);

  // Room for snpCount SNPs of five planes each, so that adding them does not
  // allocate again.
  void Reserve(std::size_t snpCount);
  // Packs snp over the sample list; returns its index in the store. A SNP
  // held as read calls is packed as its genotypes would be.
  std::size_t Add(const CSnpData& snp);
  // Drops every SNP and keeps the room, so that packing one reference SNP at
  // a time does not allocate after the first.
  void Clear();

  std::size_t SnpCount() const { return snps_.size(); }
  std::size_t SampleCount() const { return positions_.size(); }
  // 64-bit words of one plane.
  std::size_t PlaneWords() const { return planeWords_; }
  // Words held for all SNPs.
  std::size_t StoredWords() const { return words_.size(); }

 private:
  friend struct CPackedPairAccess;

  struct SnpPlanes {
    std::size_t firstWord = 0;  // of the SNP's first block
    int failureText = -1;       // index into failureTexts_ for a SNP too short, else -1
    bool hasPhased = false;     // the phased plane is stored
    bool labelled = true;       // every usable listed hap1 is allele1 or allele2
    bool labelsEqual = false;   // allele1 == allele2
  };

  // Add for a SNP held as read calls (CSnpData::calls).
  std::size_t AddCalls(const CSnpData& snp);

  std::vector<unsigned int> positions_;
  bool positionsInOrder_ = true;  // entry i is position i
  unsigned int maxPosition_ = 0;
  std::size_t planeWords_ = 0;
  std::vector<std::uint64_t> words_;
  std::vector<SnpPlanes> snps_;
  std::vector<std::string> failureTexts_;
};

/*
 * SNPs 0 to snpCount - 1 packed over one sample list in groups of GroupSize,
 * one store a group, the groups packed side by side on the worker threads.
 * add(k, store) packs SNP k into its group's store: in order of k within a
 * group, for different groups at once.
 */
template <std::size_t GroupSize>
class CPackedGroups {
 public:
  template <typename AddSnp>
  CPackedGroups(std::size_t snpCount, const SampleIndexList& samples, AddSnp add)
      : groups_((snpCount + GroupSize - 1) / GroupSize, CPackedGenotypes(samples)) {
    RunChunksInOrder(
        groups_.size(),
        [&](std::size_t group) {
          const std::size_t first = group * GroupSize;
          const std::size_t last = snpCount - first < GroupSize ? snpCount : first + GroupSize;
          groups_[group].Reserve(last - first);
          for (std::size_t k = first; k < last; ++k) add(k, groups_[group]);
        },
        [](std::size_t) {});
  }

  // The store holding SNP k, and k's index in it.
  const CPackedGenotypes& Group(std::size_t k) const { return groups_[k / GroupSize]; }
  static std::size_t IndexInGroup(std::size_t k) { return k % GroupSize; }

 private:
  std::vector<CPackedGenotypes> groups_;
};

// The counting loops over the planes run at a kernel level (plain C++ on
// any machine, 256-bit AVX2 registers, AVX-512 with VPOPCNTQ counting each
// stream in 64-bit lanes; cpu/KernelChoice.h): TallyPackedPair uses this
// run's level.

/*
 * The tallies of TallyPair(snp1, snp2, sampleIndex, false) for SNP index1 of
 * packed1 as snp1 and SNP index2 of packed2 as snp2, both stores built over
 * sampleIndex (or over lists of the same positions). Raises what TallyPair
 * raises, in its order: the sample-position failure of snp1, then that of
 * snp2, then "logic error in determining haplotypes\n" when any listed sample
 * meets a snp2 hap1 that is neither label in rules 3 to 5.
 * Preconditions (checked): both stores have the same number of samples, and
 * each index is below its store's SnpCount.
 */
CPairTallies TallyPackedPair(const CPackedGenotypes& packed1, std::size_t index1,
                             const CPackedGenotypes& packed2, std::size_t index2);
// The same with the kernel of a chosen level; precondition (checked): this
// CPU runs it.
CPairTallies TallyPackedPair(const CPackedGenotypes& packed1, std::size_t index1,
                             const CPackedGenotypes& packed2, std::size_t index2,
                             KernelLevel level);

/*
 * The tallies of SNP index1 of packed1 against SNPs first2 to first2 +
 * count - 1 of packed2, in that order, into out[0] to out[count - 1]: those
 * TallyPackedPair gives pair by pair, without its setup per pair. Returns
 * the number of pairs tallied: count, or the number of pairs before the
 * first one that fails, whose failure TallyPackedPair raises (nothing is
 * raised here, so pairs after a failing one can be left untallied).
 * Preconditions (checked): both stores have the same number of samples,
 * index1 < packed1.SnpCount() and first2 + count <= packed2.SnpCount().
 */
std::size_t TallyPackedRun(const CPackedGenotypes& packed1, std::size_t index1,
                           const CPackedGenotypes& packed2, std::size_t first2, std::size_t count,
                           CPairTallies* out);
// The same with the kernel of a chosen level; precondition (checked): this
// CPU runs it.
std::size_t TallyPackedRun(const CPackedGenotypes& packed1, std::size_t index1,
                           const CPackedGenotypes& packed2, std::size_t first2, std::size_t count,
                           CPairTallies* out, KernelLevel level);

}  // namespace orvsnp
