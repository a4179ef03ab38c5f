// Bit-planes of phased SNPs and single packed r2 calls.
#include "tagreach/multimarker/PackedMarkers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using orvsnp::MISSING_ALLELE;

const std::size_t BITS_PER_WORD = 64;

// Only turns bits on, so the words must start at zero. The one is widened to 64 bits before the
// shift, since shifts reach 63; bit 70 lands in word 1 at bit 6.
void SetBit(std::uint64_t* plane, std::size_t bit) {
  plane[bit / BITS_PER_WORD] |= std::uint64_t(1) << (bit % BITS_PER_WORD);
}

// The three planes of one record (see CPackedPhasedSnps) into zeroed words;
// true when the SNP is partitioned.
bool PackSnp(const orvsnp::HaplotypeData& record, std::size_t halfWords, std::uint64_t* carries1) {
  const std::size_t planeWords = 2 * halfWords;
  std::uint64_t* carries2 = carries1 + planeWords;
  std::uint64_t* called = carries2 + planeWords;
  // The hap2 half starts on a word boundary: with 70 samples halfWords is 2, so sample 3 has its
  // hap1 at bit 3 and its hap2 at bit 131.
  const std::size_t hap2Bit = halfWords * BITS_PER_WORD;
  for (std::size_t s = 0; s < record.haps.size(); ++s) {
    const orvsnp::Haplotype& h = record.haps[s];
    if (h.hap1 == record.allele1) SetBit(carries1, s);
    if (h.hap2 == record.allele1) SetBit(carries1, hap2Bit + s);
    if (h.hap1 == record.allele2) SetBit(carries2, s);
    if (h.hap2 == record.allele2) SetBit(carries2, hap2Bit + s);
    if (h.hap1 != MISSING_ALLELE && h.hap2 != MISSING_ALLELE) {
      SetBit(called, s);
      SetBit(called, hap2Bit + s);
    }
  }
  // The XOR is 1 where exactly one allele plane has the bit, so what stays set is a called
  // chromosome matching neither allele or both. Samples that are not called cannot spoil the
  // result.
  std::uint64_t unparted = 0;
  for (std::size_t w = 0; w < planeWords; ++w) unparted |= called[w] & ~(carries1[w] ^ carries2[w]);
  return unparted == 0;
}

// The one use of a store that packs every SNP at once.
std::vector<CPackedPhasedSnps::SnpIndexInterval> WholePanel(std::size_t snpCount) {
  // An empty panel gets no use at all, because snpCount - 1 would wrap around to a huge index.
  if (snpCount == 0) return {};
  return {{0, snpCount - 1}};
}

// Checks the index only; that the SNP's block is held remains the caller's duty.
void RequireSnp(const CPackedPhasedSnps& snps, std::size_t snp) {
  orvsnp::Require(snp < snps.SnpCount(), "snp < snps.SnpCount()");
}

}  // namespace

// One block spans the panel, and its only use is acquired here and not released, which keeps the
// planes. The block size is at least 1 because the delegated constructor rejects 0, even for an
// empty panel.
CPackedPhasedSnps::CPackedPhasedSnps(const std::vector<orvsnp::HaplotypeData>& haplo)
    : CPackedPhasedSnps(haplo, WholePanel(haplo.size()), std::max<std::size_t>(1, haplo.size())) {
  if (snpCount_ > 0) AcquireUse(0);
}

CPackedPhasedSnps::CPackedPhasedSnps(const std::vector<orvsnp::HaplotypeData>& haplo,
                                     std::vector<SnpIndexInterval> uses, std::size_t blockSnps)
    : haplo_(haplo),
      snpCount_(haplo.size()),
      sampleCount_(haplo.empty() ? 0 : haplo[0].haps.size()),
      halfWords_((sampleCount_ + BITS_PER_WORD - 1) / BITS_PER_WORD),
      blockSnps_(blockSnps),
      uses_(std::move(uses)),
      snpPlanes_(snpCount_, nullptr),
      partitioned_(snpCount_, 0) {
  // Must precede the divisions by blockSnps_ below.
  orvsnp::Require(blockSnps_ > 0, "blockSnps > 0");
  for (const orvsnp::HaplotypeData& record : haplo)
    orvsnp::Require(record.haps.size() == sampleCount_, "record.haps.size() == sampleCount");
  // Rounds up without a sum that could overflow: 10 SNPs in blocks of 4 give 2 + 1 = 3 blocks.
  const std::size_t blockCount = snpCount_ / blockSnps_ + (snpCount_ % blockSnps_ != 0);
  blocks_.reset(new Block[blockCount]);
  for (const SnpIndexInterval& use : uses_) {
    orvsnp::Require(use.first <= use.last && use.last < snpCount_,
                    "use.first <= use.last && use.last < SnpCount()");
    // Users are counted for all uses up front, so a block outlives a gap between two uses that
    // share it. With blocks of 4, a use of SNPs 2 to 9 counts in blocks 0, 1 and 2; usedBlocks_
    // grows only on a block's first user.
    for (std::size_t b = use.first / blockSnps_; b <= use.last / blockSnps_; ++b)
      usedBlocks_ += blocks_[b].users++ == 0;
  }
}

void CPackedPhasedSnps::AcquireUse(std::size_t use) {
  orvsnp::Require(use < uses_.size(), "use < uses.size()");
  for (std::size_t b = uses_[use].first / blockSnps_; b <= uses_[use].last / blockSnps_; ++b) {
    Block& block = blocks_[b];
    // Held while packing, so a second thread needing this block waits and then finds it packed.
    // Only one block is locked at a time, so overlapping uses cannot deadlock.
    std::lock_guard<std::mutex> lock(block.mutex);
    // A block without users left has been freed for good.
    orvsnp::Require(block.users > 0, "block.users > 0");
    if (block.packed) continue;
    PackBlock(b);
    block.packed = true;
    ++packedBlocks_;
    CountHeldBlock();
  }
}

void CPackedPhasedSnps::ReleaseUse(std::size_t use) {
  orvsnp::Require(use < uses_.size(), "use < uses.size()");
  for (std::size_t b = uses_[use].first / blockSnps_; b <= uses_[use].last / blockSnps_; ++b) {
    Block& block = blocks_[b];
    std::lock_guard<std::mutex> lock(block.mutex);
    orvsnp::Require(block.packed && block.users > 0, "block.packed && block.users > 0");
    if (--block.users > 0) continue;
    const std::size_t first = b * blockSnps_;
    // The last block may be short: with 10 SNPs in blocks of 4, block 2 runs from 8 to 10.
    const std::size_t end = first + std::min(blockSnps_, snpCount_ - first);
    for (std::size_t snp = first; snp < end; ++snp) snpPlanes_[snp] = nullptr;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint64_t>().swap(block.words);
    block.packed = false;
    --heldBlocks_;
  }
}

void CPackedPhasedSnps::CountHeldBlock() {
  const std::size_t held = ++heldBlocks_;
  std::size_t peak = peakHeldBlocks_.load();
  // A failed exchange reloads peak, so the loop ends once this count is stored or another thread
  // has recorded one at least as high.
  while (held > peak && !peakHeldBlocks_.compare_exchange_weak(peak, held)) {
  }
}

void CPackedPhasedSnps::PackBlock(std::size_t b) {
  const std::size_t first = b * blockSnps_;
  const std::size_t end = first + std::min(blockSnps_, snpCount_ - first);
  const std::size_t snpWords = 3 * PlaneWords();
  Block& block = blocks_[b];
  // PackSnp needs zeroed words. The vector is not resized while the block is held, so the pointers
  // stored below stay valid.
  block.words.assign((end - first) * snpWords, 0);
  for (std::size_t snp = first; snp < end; ++snp) {
    std::uint64_t* planes = block.words.data() + (snp - first) * snpWords;
    // One char per SNP lets threads packing different blocks write their flags without sharing an
    // element.
    partitioned_[snp] = PackSnp(haplo_[snp], halfWords_, planes);
    snpPlanes_[snp] = planes;
  }
}

// The limit is halved because each sample brings two chromosomes. At 2^25 samples or more the
// bound test is skipped and every marker is counted in full.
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
  // Must follow SetTarget, since the pair's counts are masked with the target's called samples.
  scorer.SetPair(m1, m2);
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
  // Reuses the planes SetPair built. Floor 0 makes the result the exact value, as r2 is not
  // negative.
  return scorer.TripleRsq(m3, 0);
}
