// The all-pairs search: every SNP of panel 1 against every SNP of panel 2
// within the window, one r2 estimate and one record per pair.
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "SnpData/search/AllPairsSearch.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/ld/CertifiedEm.h"
#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/output/Progress.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

// SNPs packed per group of this many, one store a group, so that groups are
// packed side by side.
const std::size_t SNPS_PER_PACKED_GROUP = 256;
// Panel-1 SNPs per chunk of the search.
const std::size_t SNPS_PER_SEARCH_CHUNK = 8;

// Every SNP of a panel packed over the sample list, the groups in parallel.
class CPackedPanel : public CPackedGroups<SNPS_PER_PACKED_GROUP> {
 public:
  CPackedPanel(const std::vector<CSnpData>& snps, const SampleIndexList& sampleIndex)
      : CPackedGroups(snps.size(), sampleIndex,
                      [&snps](std::size_t k, CPackedGenotypes& store) { store.Add(snps[k]); }) {}
};

// The pairs of one chunk of panel-1 SNPs, in search order, with the failure
// that ended the chunk early, if any: the pairs before it still count.
struct SearchChunk {
  std::vector<FoundPair> pairs;
  std::string text;  // what the caller's prepare made of the pairs
  std::exception_ptr failure;
};

/*
 * The pair lists and texts of taken chunks, kept with their room for the
 * chunks that start later: a chunk's text (hundreds of kilobytes) is then
 * not given back to the system and taken again, page by page, for every
 * chunk, which on many threads costs the kernel more than the writing.
 * At most as many as the chunks under way at once.
 */
class CChunkRoom {
 public:
  // Gives out the room of a taken chunk, if any, emptied.
  void Lend(SearchChunk& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept_.empty()) return;
    out.pairs.swap(kept_.back().pairs);
    out.text.swap(kept_.back().text);
    kept_.pop_back();
    out.pairs.clear();
    out.text.clear();
  }
  // Keeps the room of a taken chunk and leaves it empty.
  void Keep(SearchChunk& in) {
    SearchChunk room;
    room.pairs.swap(in.pairs);
    room.text.swap(in.text);
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(room));
  }

 private:
  std::mutex mutex_;
  std::vector<SearchChunk> kept_;
};

/*
 * The search of one chunk of panel-1 SNPs at a time, on any thread, against
 * panel 2 packed once for all chunks. A panel-1 SNP takes part only in the
 * pairs of its own chunk, so separate panels pack panel 1 chunk by chunk,
 * and its planes never all stay in memory; one panel compared with itself
 * is packed once for both roles.
 */
class CPairSearch {
 public:
  CPairSearch(CSnpPanel* panel1, CSnpPanel* panel2, const SampleIndexList& sampleIndex,
              const double& window, bool skipSelf, bool freePass, RsqUse use,
              bool releaseGenotypes)
      : panel2_(*panel2),
        snps1_(panel1->snp),
        snps2_(panel2->snp),
        sampleIndex_(sampleIndex),
        lowerReach_(panel1 == panel2 ? 0 : window),
        upperReach_(window),
        skipSelf_(skipSelf),
        freePass_(freePass),
        samePanel_(panel1 == panel2),
        use_(use),
        releaseGenotypes_(releaseGenotypes),
        packed2_(snps2_, sampleIndex) {
    // Panel 2 (and panel 1 with it, when they are one) lives on in its planes.
    if (releaseGenotypes_)
      for (CSnpData& snp : panel2->snp) ReleaseGenotypes(snp);
  }

  // Panel-1 SNPs of chunk, from first to last - 1.
  std::size_t First(std::size_t chunk) const { return chunk * SNPS_PER_SEARCH_CHUNK; }
  std::size_t Last(std::size_t chunk) const {
    return std::min(snps1_.size(), First(chunk) + SNPS_PER_SEARCH_CHUNK);
  }

  // The pairs of the chunk's SNPs in search order, with their r2: the
  // tallies are counted in search order, then estimated together. A failure
  // at a pair ends the chunk there.
  void Search(std::size_t chunk, SearchChunk& out) const {
    const std::size_t first = First(chunk);
    const std::size_t last = Last(chunk);
    CPackedGenotypes chunkPacked(sampleIndex_);
    if (!samePanel_) {
      chunkPacked.Reserve(last - first);
      for (std::size_t index1 = first; index1 < last; ++index1) {
        chunkPacked.Add(snps1_[index1]);
        // Only this chunk reads the SNP's genotypes.
        if (releaseGenotypes_) ReleaseGenotypes(snps1_[index1]);
      }
    }
    std::vector<CPairTallies> tallies;
    std::vector<std::size_t> estimated;  // positions in out.pairs of the pairs to estimate
    // As many as the lent room of pairs holds, which is about a chunk's.
    tallies.reserve(out.pairs.capacity());
    estimated.reserve(out.pairs.capacity());
    try {
      for (std::size_t index1 = first; index1 < last; ++index1) {
        const CPackedGenotypes& store1 = samePanel_ ? packed2_.Group(index1) : chunkPacked;
        const std::size_t packedIndex1 =
            samePanel_ ? CPackedPanel::IndexInGroup(index1) : index1 - first;
        TallyPairsOf(index1, store1, packedIndex1, out.pairs, tallies, estimated);
      }
    } catch (...) {
      out.failure = std::current_exception();
    }
    std::vector<double> rsq(tallies.size());
    if (use_ == RsqUse::Table) {
      EstimateRsqForTable(tallies.data(), tallies.size(), rsq.data());
    } else {
      EstimateRsqBatch(tallies.data(), tallies.size(), rsq.data());
    }
    for (std::size_t k = 0; k < estimated.size(); ++k) out.pairs[estimated[k]].r2 = rsq[k];
  }

 private:
  // Appends the pairs of panel-1 SNP index1 (packed as packedIndex1 of
  // store1) within its window, r2 1 for a free pass, and the tallies of the
  // others with their places in pairs. The tallied SNPs of one packed group
  // between two same-locus SNPs are tallied as one run.
  void TallyPairsOf(std::size_t index1, const CPackedGenotypes& store1, std::size_t packedIndex1,
                    std::vector<FoundPair>& pairs, std::vector<CPairTallies>& tallies,
                    std::vector<std::size_t>& estimated) const {
    const CSnpData& s1 = snps1_[index1];
    SnpRange range;
    if (!panel2_.GetSNPsNearTo(s1, lowerReach_, upperReach_, range)) return;
    const std::size_t end = static_cast<std::size_t>(std::min(range.second, snps2_.end()) - snps2_.begin());
    const bool locusMatters = skipSelf_ || freePass_;
    std::size_t index2 = static_cast<std::size_t>(range.first - snps2_.begin());
    while (index2 < end) {
      if (locusMatters && AtSameLocus(s1, snps2_[index2])) {
        if (!skipSelf_)
          pairs.push_back(
              {static_cast<std::uint32_t>(index1), static_cast<std::uint32_t>(index2), 1.0});
        ++index2;
        continue;
      }
      // The run: up to the window's end, its group's end or a same-locus SNP.
      const std::size_t groupEnd =
          index2 - CPackedPanel::IndexInGroup(index2) + SNPS_PER_PACKED_GROUP;
      std::size_t runEnd = index2 + 1;
      while (runEnd < end && runEnd < groupEnd &&
             !(locusMatters && AtSameLocus(s1, snps2_[runEnd])))
        ++runEnd;
      const std::size_t count = runEnd - index2;
      const std::size_t before = tallies.size();
      tallies.resize(before + count);
      const std::size_t done =
          TallyPackedRun(store1, packedIndex1, packed2_.Group(index2),
                         CPackedPanel::IndexInGroup(index2), count, tallies.data() + before);
      tallies.resize(before + done);
      // The run's pairs and their places, written in place.
      const std::size_t firstPair = pairs.size();
      pairs.resize(firstPair + done);
      estimated.resize(before + done);
      FoundPair* const runPairs = pairs.data() + firstPair;
      std::size_t* const runPlaces = estimated.data() + before;
      for (std::size_t j = 0; j < done; ++j) {
        runPairs[j].index1 = static_cast<std::uint32_t>(index1);
        runPairs[j].index2 = static_cast<std::uint32_t>(index2 + j);
        runPairs[j].r2 = 1.0;
        runPlaces[j] = firstPair + j;
      }
      index2 += done;
      if (done < count) {
        // Raises the failure of the pair that ended the run.
        tallies.push_back(TallyPackedPair(store1, packedIndex1, packed2_.Group(index2),
                                          CPackedPanel::IndexInGroup(index2)));
        estimated.push_back(pairs.size());
        pairs.push_back(
            {static_cast<std::uint32_t>(index1), static_cast<std::uint32_t>(index2), 1.0});
        ++index2;
      }
    }
  }

  const CSnpPanel& panel2_;
  static void ReleaseGenotypes(CSnpData& snp) {
    std::vector<CGenotype>().swap(snp.geno);
    snp.calls = CReadCalls();
  }

  std::vector<CSnpData>& snps1_;
  const std::vector<CSnpData>& snps2_;
  const SampleIndexList& sampleIndex_;
  const double lowerReach_;
  const double upperReach_;
  const bool skipSelf_;
  const bool freePass_;
  const bool samePanel_;
  const RsqUse use_;
  const bool releaseGenotypes_;
  const CPackedPanel packed2_;
};

void PrintPair(const CSnpPair& pair) {
  std::cout.precision(0);
  std::cout << pair.snpID1 << "\t" << pair.pos1 << "\t" << pair.snpID2 << "\t" << pair.pos2;
  std::cout.precision(4);
  std::cout << "\t" << pair.r2 << "\n";
}

}  // namespace

/*
 * Compares each SNP of panel1, in list order, with the SNPs of panel2 that
 * lie within `window` above it and `window` below it (0 below when both are
 * the same panel object, so that each pair is seen once). r2 is estimated
 * over the unrelated samples of panel1, whose genotype positions are used in
 * panel2 as well: both panels must hold the same samples at the same
 * positions. Same-locus pairs are left out with skipSelf, or given r2 = 1
 * without an estimate with freePass (skipSelf decides first); the r2 is that
 * of CalculateRS, bit for bit, with its tallies counted from bit-planes
 * packed once per SNP and call and the EMs run in batches. Appends one record
 * per compared pair to results when storePairs, and writes one line per pair
 * to standard output when printPairs. Neither panel is changed.
 * The panel-1 SNPs are searched in chunks on every CPU the process may use;
 * records, lines and a failure come in the order of a search on one CPU: a
 * failure at a pair leaves the records and lines of the pairs before it.
 */
void SearchAllPairs(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                    bool freePass,
                    const std::function<void(const std::vector<FoundPair>&, std::string&)>& prepare,
                    const std::function<void(std::vector<FoundPair>&, const std::string&)>& takePairs,
                    RsqUse use, bool releaseGenotypes) {
  Require(panel1->snp.size() <= UINT32_MAX && panel2->snp.size() <= UINT32_MAX,
          "panel1->snp.size() <= UINT32_MAX && panel2->snp.size() <= UINT32_MAX");

  SampleIndexList sampleIndex;
  panel1->GetUnrelatedSampleIndex(sampleIndex);
  // The tallies are sums over the samples, so any order of them gives the
  // same ones; in position order, SNPs held as read calls pack word by word.
  std::sort(sampleIndex.begin(), sampleIndex.end());
  const CPairSearch search(panel1, panel2, sampleIndex, window, skipSelf, freePass, use,
                           releaseGenotypes);

  // Chunks of panel-1 SNPs are searched side by side and taken in order.
  const std::size_t snpCount1 = panel1->snp.size();
  const std::size_t chunkCount = (snpCount1 + SNPS_PER_SEARCH_CHUNK - 1) / SNPS_PER_SEARCH_CHUNK;
  std::vector<SearchChunk> chunks(chunkCount);
  CChunkRoom room;
  CProgress progress("Comparing SNP pairs", snpCount1);
  RunChunksInOrder(
      chunkCount,
      [&](std::size_t chunk) {
        SearchChunk& out = chunks[chunk];
        room.Lend(out);
        search.Search(chunk, out);
        if (prepare) prepare(out.pairs, out.text);
      },
      [&](std::size_t chunk) {
        SearchChunk& in = chunks[chunk];
        progress.Advance(search.Last(chunk) - search.First(chunk));
        takePairs(in.pairs, in.text);
        if (in.failure) std::rethrow_exception(in.failure);
        room.Keep(in);
      });
}

bool SearchCannotFail(CSnpPanel* panel1, CSnpPanel* panel2) {
  SampleIndexList sampleIndex;
  panel1->GetUnrelatedSampleIndex(sampleIndex);
  std::vector<unsigned int> positions;
  positions.reserve(sampleIndex.size());
  for (const auto& entry : sampleIndex) positions.push_back(entry.first);
  // A failing SNP fails the pairs it is in as the tally rules say: without
  // a genotype at a position, or with a homozygote of neither label.
  auto tallyable = [&positions](const CSnpData& snp) {
    for (unsigned int position : positions) {
      if (position >= snp.geno.size()) return false;
      const CGenotype& g = snp.geno[position];
      if (g.hap1 != NUCLEOTIDE_N && g.hap2 != NUCLEOTIDE_N && g.hap1 != snp.allele1 && g.hap1 != snp.allele2)
        return false;
    }
    return true;
  };
  const std::vector<CSnpData>* panels[2] = {&panel1->snp, &panel2->snp};
  bool cannotFail = true;
  for (const std::vector<CSnpData>* snps : panels) {
    const std::size_t groups = (snps->size() + SNPS_PER_PACKED_GROUP - 1) / SNPS_PER_PACKED_GROUP;
    std::vector<char> groupOk(groups, 1);
    RunChunksInOrder(
        groups,
        [&](std::size_t group) {
          const std::size_t last = std::min(snps->size(), (group + 1) * SNPS_PER_PACKED_GROUP);
          for (std::size_t k = group * SNPS_PER_PACKED_GROUP; k < last && groupOk[group]; ++k)
            groupOk[group] = tallyable((*snps)[k]);
        },
        [&](std::size_t group) { cannotFail = cannotFail && groupOk[group]; });
  }
  return cannotFail;
}

// Appends one record per compared pair to results when storePairs, and
// writes one line per pair to standard output when printPairs.
void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass, std::vector<CSnpPair>& results,
                                bool storePairs, bool printPairs) {
  const std::vector<CSnpData>& snps1 = panel1->snp;
  const std::vector<CSnpData>& snps2 = panel2->snp;
  SearchAllPairs(panel1, panel2, window, skipSelf, freePass, nullptr,
                 [&](std::vector<FoundPair>& pairs, const std::string&) {
                   for (const FoundPair& found : pairs) {
                     const CSnpData& s1 = snps1[found.index1];
                     const CSnpData& s2 = snps2[found.index2];
                     CSnpPair pair(s1.snpID, s2.snpID, s1.seq, s2.seq, s1.pos, s2.pos, found.r2);
                     if (printPairs) PrintPair(pair);
                     if (storePairs) results.push_back(std::move(pair));
                   }
                 });
}

void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass, std::vector<CSnpPair>& results) {
  AllPairwiseLDBetweenPanels(panel1, panel2, window, skipSelf, freePass, results, true, false);
}

void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass) {
  std::vector<CSnpPair> unused;
  AllPairwiseLDBetweenPanels(panel1, panel2, window, skipSelf, freePass, unused, false, true);
}

}  // namespace orvsnp
