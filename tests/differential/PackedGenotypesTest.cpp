// The bit-plane tallies against the plain TallyPair: a differential test on
// random inputs (every kernel this machine runs), the failures and their
// order, the memory the planes take, and the all-pairs search, whose r2 must
// be those of CalculateRS bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CFailure;
using orvsnp::CGenotype;
using orvsnp::CPackedGenotypes;
using orvsnp::CPairTallies;
using orvsnp::CSnpData;
using orvsnp::SampleIndexList;
using orvsnp::KernelLevel;

// The tallies, or the text of the failure raised instead.
struct TallyOutcome {
  CPairTallies tallies;
  std::string failure;
};

bool SameOutcome(const TallyOutcome& a, const TallyOutcome& b) {
  const CPairTallies& s = a.tallies;
  const CPairTallies& t = b.tallies;
  return a.failure == b.failure && s.h11 == t.h11 && s.h12 == t.h12 && s.h21 == t.h21 &&
         s.h22 == t.h22 && s.nDH == t.nDH && s.nN == t.nN;
}

std::string Describe(const TallyOutcome& outcome) {
  if (!outcome.failure.empty()) return "failure \"" + outcome.failure + "\"";
  const CPairTallies& t = outcome.tallies;
  std::ostringstream text;
  text << t.h11 << " " << t.h12 << " " << t.h21 << " " << t.h22 << " nDH " << t.nDH << " nN "
       << t.nN;
  return text.str();
}

TallyOutcome PlainOutcome(const CSnpData& snp1, const CSnpData& snp2,
                          const SampleIndexList& list) {
  TallyOutcome outcome;
  try {
    outcome.tallies = orvsnp::TallyPair(snp1, snp2, list, false);
  } catch (const CFailure& failure) {
    outcome.failure = failure.what();
  }
  return outcome;
}

TallyOutcome PackedOutcome(const CPackedGenotypes& packed1, std::size_t index1,
                           const CPackedGenotypes& packed2, std::size_t index2,
                           KernelLevel kernel) {
  TallyOutcome outcome;
  try {
    outcome.tallies = orvsnp::TallyPackedPair(packed1, index1, packed2, index2, kernel);
  } catch (const CFailure& failure) {
    outcome.failure = failure.what();
  }
  return outcome;
}

std::vector<KernelLevel> AvailableKernels() {
  std::vector<KernelLevel> kernels;
  for (KernelLevel k : orvsnp::KERNEL_LEVELS)
    if (orvsnp::CpuRunsLevel(k)) kernels.push_back(k);
  return kernels;
}

// ---------------------------------------------------------------------------
// Random inputs
// ---------------------------------------------------------------------------

// Draws from SplitMix64, which is fast enough for millions of genotypes per
// second; the seed fixes every draw.
class RandomInputs {
 public:
  explicit RandomInputs(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  char AnyCode() { return static_cast<char>(Below(256)); }
  // A rate as the bound of a 16-bit field of a draw.
  static std::uint64_t Field(double rate) { return static_cast<std::uint64_t>(rate * 65536); }

  // Labels as SetAlleles gives them mostly, and the odd kinds: equal labels,
  // a NUCLEOTIDE_N label, any byte.
  void DrawLabels(CSnpData& snp) {
    const int kind = Below(10);
    if (kind < 7) {
      snp.allele1 = static_cast<char>(1 + Below(4));
      snp.allele2 = static_cast<char>(1 + (snp.allele1 + Below(3)) % 4);
    } else if (kind == 7) {
      snp.allele1 = snp.allele2 = static_cast<char>(Below(6));
    } else if (kind == 8) {
      snp.allele1 = static_cast<char>(1 + Below(4));
      snp.allele2 = orvsnp::NUCLEOTIDE_N;
      if (Below(2) == 0) std::swap(snp.allele1, snp.allele2);
    } else {
      snp.allele1 = AnyCode();
      snp.allele2 = AnyCode();
    }
  }

  // genotypeCount genotypes drawn around the SNP's labels, with rates of
  // no-calls, odd codes (any byte), heterozygotes and phased flags drawn per
  // SNP. Each genotype takes two 64-bit draws, cut into fields.
  void DrawGenotypes(CSnpData& snp, int genotypeCount) {
    static const double MISSING[] = {0, 0.005, 0.05, 0.9};
    static const double ODD[] = {0, 0, 0, 0.0003, 0.01, 0.3};
    static const double PHASED[] = {0, 0, 0.3, 1};
    const std::uint64_t missingBelow = Field(MISSING[Below(4)] / 2);
    const std::uint64_t oddBelow = Field(ODD[Below(6)]);
    const std::uint64_t phasedBelow = Field(PHASED[Below(4)]);
    const std::uint64_t hetBelow = Field(Uniform());
    // Fields of a draw: no-call, odd code, which label, the odd code, and a
    // last field for the het or phased decision.
    auto code = [&](std::uint64_t draw) -> char {
      if ((draw & 0xffff) < missingBelow) return orvsnp::NUCLEOTIDE_N;
      if (((draw >> 16) & 0xffff) < oddBelow) return static_cast<char>(draw >> 40);
      return (draw >> 32) & 1 ? snp.allele1 : snp.allele2;
    };
    snp.geno.clear();
    for (int i = 0; i < genotypeCount; ++i) {
      const std::uint64_t first = Next();
      const std::uint64_t second = Next();
      const char hap1 = code(first);
      const char hap2 = (first >> 48) < hetBelow ? code(second) : hap1;
      snp.geno.emplace_back(hap1, hap2, (second >> 48) < phasedBelow);
    }
  }

  // A list of sampleCount entries: the positions 0, 1, ... in order, or
  // random positions (with duplicates) below the genotype count; now and then
  // one SNP is cut short of the largest position.
  void DrawCase(int sampleCount, CSnpData& snp1, CSnpData& snp2, SampleIndexList& list) {
    const bool inOrder = Below(5) == 0;
    const int genotypeCount =
        inOrder ? std::max(sampleCount, 1) : 1 + Below(std::max(2 * sampleCount, 1));
    list.clear();
    for (int i = 0; i < sampleCount; ++i)
      list.emplace_back(inOrder ? i : Below(genotypeCount), "s");
    DrawLabels(snp1);
    DrawLabels(snp2);
    DrawGenotypes(snp1, genotypeCount);
    DrawGenotypes(snp2, genotypeCount);
    if (Below(40) == 0) {
      CSnpData& shortened = Below(2) == 0 ? snp1 : snp2;
      shortened.geno.resize(static_cast<std::size_t>(Below(genotypeCount)));
    }
  }

 private:
  std::uint64_t state_;
};

// Compares the packed tallies of every available kernel with TallyPair on
// caseCount random pairs whose list lengths sampleCountOf draws. Pairs are
// packed into one store, into two stores, or compared with themselves.
// Stops at the first difference, describing it.
template <class SampleCountOf>
void ExpectPackedMatchesPlain(std::uint32_t seed, int caseCount, SampleCountOf sampleCountOf) {
  RandomInputs random(seed);
  const std::vector<KernelLevel> kernels = AvailableKernels();
  CSnpData snp1("snp1", "NA", 100);
  CSnpData snp2("snp2", "NA", 200);
  SampleIndexList list;
  int failures = 0;
  for (int c = 0; c < caseCount; ++c) {
    random.DrawCase(sampleCountOf(random), snp1, snp2, list);
    const int layout = random.Below(8);  // 0: self pair, 1: two stores, else one store
    const CSnpData& second = layout == 0 ? snp1 : snp2;
    const TallyOutcome plain = PlainOutcome(snp1, second, list);
    if (!plain.failure.empty()) ++failures;

    CPackedGenotypes packed1(list);
    CPackedGenotypes packed2(list);
    const std::size_t index1 = packed1.Add(snp1);
    CPackedGenotypes& store2 = layout == 1 ? packed2 : packed1;
    const std::size_t index2 = layout == 0 ? index1 : store2.Add(snp2);
    for (KernelLevel kernel : kernels) {
      const TallyOutcome packed = PackedOutcome(packed1, index1, store2, index2, kernel);
      ASSERT_TRUE(SameOutcome(plain, packed))
          << "case " << c << " of seed " << seed << ", kernel " << orvsnp::KernelLevelName(kernel) << ", "
          << list.size() << " samples, labels " << int(snp1.allele1) << "/" << int(snp1.allele2)
          << " and " << int(second.allele1) << "/" << int(second.allele2) << ": plain "
          << Describe(plain) << ", packed " << Describe(packed);
    }
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(failures, caseCount / 20);
  EXPECT_LT(failures, caseCount - caseCount / 4);
}

TEST(PackedTallies, MatchTallyPairOnShortRandomLists) {
  ExpectPackedMatchesPlain(11u, 400000, [](RandomInputs& r) { return r.Below(40); });
}

TEST(PackedTallies, MatchTallyPairOnListsAroundWordAndBlockBoundaries) {
  static const int SIZES[] = {0, 1, 63, 64, 65, 127, 128, 129, 255, 256, 257};
  ExpectPackedMatchesPlain(23u, 80000, [](RandomInputs& r) { return SIZES[r.Below(11)]; });
}

TEST(PackedTallies, MatchTallyPairOnPanelSizedLists) {
  ExpectPackedMatchesPlain(37u, 3000, [](RandomInputs& r) {
    return r.Below(4) == 0 ? 1999 + r.Below(3) : 2000;
  });
}

// The AVX2 loop adds byte-wise counts for 15 blocks of 256 samples (3,840)
// before it widens them; the densest sums reach 16 per byte and block, so a
// later widening would overflow on them.
TEST(PackedTallies, MatchTallyPairOnListsLongerThanOneCountingRound) {
  static const int SIZES[] = {3839, 3840, 3841, 7681, 10000};
  ExpectPackedMatchesPlain(41u, 150, [](RandomInputs& r) { return SIZES[r.Below(5)]; });
}

TEST(PackedTallies, MatchTallyPairOnDenseListsOfSeveralCountingRounds) {
  const unsigned int sampleCount = 16 * 256 + 1;
  SampleIndexList list;
  for (unsigned int i = 0; i < sampleCount; ++i) list.emplace_back(i, "s");
  auto homozygous = [&](char code) {
    CSnpData snp("hom", "NA", 100);
    snp.geno.assign(sampleCount, CGenotype(code, code, true));
    snp.allele1 = 1;
    snp.allele2 = 2;
    return snp;
  };
  const CSnpData hom1 = homozygous(1);
  const CSnpData hom2 = homozygous(2);
  CPackedGenotypes packed(list);
  const std::size_t index1 = packed.Add(hom1);
  const std::size_t index2 = packed.Add(hom2);
  const std::size_t indices[] = {index1, index2};
  const CSnpData* snps[] = {&hom1, &hom2};
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      const TallyOutcome plain = PlainOutcome(*snps[a], *snps[b], list);
      for (KernelLevel kernel : AvailableKernels()) {
        const TallyOutcome outcome = PackedOutcome(packed, indices[a], packed, indices[b], kernel);
        EXPECT_TRUE(SameOutcome(plain, outcome))
            << orvsnp::KernelLevelName(kernel) << " " << a << b << ": " << Describe(outcome);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Runs of pairs
// ---------------------------------------------------------------------------

// One SNP against runs of a store's SNPs, on every kernel: the tallies of
// TallyPair pair by pair, up to the first pair whose tally fails. The SNPs
// of a store mix phased and unphased planes, labelled and unlabelled hap1,
// equal labels and SNPs too short, so that runs break into pieces of one
// variant; most SNPs are kept clean of odd codes, so that runs go on.
TEST(PackedTallies, RunsMatchTallyPairUpToTheirFirstFailure) {
  static const int SIZES[] = {0, 1, 63, 64, 65, 255, 256, 257, 511, 513, 2000};
  RandomInputs random(53u);
  const std::vector<KernelLevel> kernels = AvailableKernels();
  CSnpData unused("unused", "NA", 1);
  SampleIndexList list;
  int longRuns = 0;
  for (int c = 0; c < 3000; ++c) {
    const int sampleCount = SIZES[random.Below(11)];
    random.DrawCase(sampleCount, unused, unused, list);
    unsigned int largest = 0;
    for (const auto& entry : list) largest = std::max(largest, entry.first);
    const int genotypeCount = static_cast<int>(largest) + 1 + random.Below(3);
    const int snpCount = 1 + random.Below(24);
    std::vector<CSnpData> snps(static_cast<std::size_t>(snpCount), CSnpData("s", "NA", 1));
    for (CSnpData& snp : snps) {
      random.DrawLabels(snp);
      random.DrawGenotypes(snp, genotypeCount);
      if (random.Below(10) < 8) {
        for (CGenotype& g : snp.geno) {
          if (g.hap1 != orvsnp::NUCLEOTIDE_N && g.hap1 != snp.allele1 && g.hap1 != snp.allele2)
            g.hap1 = snp.allele1;
        }
      }
      if (random.Below(60) == 0) snp.geno.resize(static_cast<std::size_t>(random.Below(genotypeCount)));
    }
    const bool oneStore = random.Below(3) == 0;
    CPackedGenotypes store1(list), store2(list);
    for (std::size_t k = 1; k < snps.size(); ++k) store2.Add(snps[k]);
    const std::size_t index1 = oneStore ? store2.Add(snps[0]) : store1.Add(snps[0]);
    const CPackedGenotypes& packed1 = oneStore ? store2 : store1;
    const std::size_t first = static_cast<std::size_t>(random.Below(static_cast<int>(store2.SnpCount()) + 1));
    const std::size_t count = static_cast<std::size_t>(
        random.Below(static_cast<int>(store2.SnpCount() - first) + 1));
    // The store's SNP k is snps[k + 1], and snps[0] again at the end of one store.
    auto snpAt = [&](std::size_t k) -> const CSnpData& {
      return k + 1 < snps.size() ? snps[k + 1] : snps[0];
    };
    std::size_t expectedDone = 0;
    std::vector<TallyOutcome> plain;
    while (expectedDone < count) {
      plain.push_back(PlainOutcome(snps[0], snpAt(first + expectedDone), list));
      if (!plain.back().failure.empty()) break;
      ++expectedDone;
    }
    if (expectedDone >= 8) ++longRuns;
    for (KernelLevel kernel : kernels) {
      std::vector<CPairTallies> out(count + 1);
      const std::size_t done =
          orvsnp::TallyPackedRun(packed1, index1, store2, first, count, out.data(), kernel);
      ASSERT_EQ(done, expectedDone) << "case " << c << ", kernel " << orvsnp::KernelLevelName(kernel);
      for (std::size_t k = 0; k < done; ++k) {
        TallyOutcome packed;
        packed.tallies = out[k];
        ASSERT_TRUE(SameOutcome(plain[k], packed))
            << "case " << c << ", pair " << k << ", kernel " << orvsnp::KernelLevelName(kernel)
            << ": plain " << Describe(plain[k]) << ", run " << Describe(packed);
      }
      if (done < count) {
        const TallyOutcome failed = PackedOutcome(packed1, index1, store2, first + done, kernel);
        ASSERT_EQ(failed.failure, plain.back().failure) << "case " << c;
      }
    }
  }
  EXPECT_GT(longRuns, 150);
}

// ---------------------------------------------------------------------------
// Failures and their order
// ---------------------------------------------------------------------------

CSnpData SnpOf(const std::string& id, const std::vector<CGenotype>& genotypes, int allele1,
               int allele2) {
  CSnpData snp(id, "NA", 100);
  snp.geno = genotypes;
  snp.allele1 = static_cast<char>(allele1);
  snp.allele2 = static_cast<char>(allele2);
  return snp;
}

SampleIndexList Positions(const std::vector<unsigned int>& positions) {
  SampleIndexList list;
  for (unsigned int p : positions) list.emplace_back(p, "s");
  return list;
}

struct FailureCase {
  const char* reason;
  CSnpData snp1;
  CSnpData snp2;
  SampleIndexList list;
  std::string expected;  // empty: no failure
};

TEST(PackedTallies, RaiseTheFailuresOfTallyPairInItsOrder) {
  const CGenotype hom11(1, 1), hom22(2, 2), hom33(3, 3), het12(1, 2);
  const std::vector<CGenotype> two = {hom11, het12};
  const std::vector<FailureCase> cases = {
      {"both SNPs too short: snp1 is named",
       SnpOf("first", two, 1, 2), SnpOf("second", two, 1, 2), Positions({0, 3, 1}),
       "Sample position 3 is not below the 2 genotypes of SNP first"},
      {"only snp2 too short",
       SnpOf("first", {hom11, het12, hom22, hom11}, 1, 2), SnpOf("second", two, 1, 2),
       Positions({2, 0}), "Sample position 2 is not below the 2 genotypes of SNP second"},
      {"a position failure comes before the unlabelled allele of a listed sample",
       SnpOf("first", {hom11, hom11, hom11}, 1, 2), SnpOf("second", {hom33, hom33}, 1, 2),
       Positions({0, 2}), "Sample position 2 is not below the 2 genotypes of SNP second"},
      {"snp2 hap1 neither label after a usable sample",
       SnpOf("first", {hom11, hom22}, 1, 2), SnpOf("second", {hom11, hom33}, 1, 2),
       Positions({0, 1}), "logic error in determining haplotypes\n"},
      {"an unlabelled snp2 allele in a no-call sample of snp1 is not tallied",
       SnpOf("first", {CGenotype(1, 0), hom11}, 1, 2), SnpOf("second", {hom33, hom22}, 1, 2),
       Positions({0, 1}), ""},
      {"an unlabelled snp2 allele in an unresolved double heterozygote is not tallied",
       SnpOf("first", {het12}, 1, 2), SnpOf("second", {CGenotype(3, 1)}, 1, 2), Positions({0}),
       ""},
      {"an empty list checks no position",
       SnpOf("first", {}, 1, 2), SnpOf("second", {}, 1, 2), Positions({}), ""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.reason);
    const TallyOutcome plain = PlainOutcome(c.snp1, c.snp2, c.list);
    ASSERT_EQ(plain.failure, c.expected);
    CPackedGenotypes packed(c.list);
    const std::size_t index1 = packed.Add(c.snp1);
    const std::size_t index2 = packed.Add(c.snp2);
    for (KernelLevel kernel : AvailableKernels()) {
      const TallyOutcome outcome = PackedOutcome(packed, index1, packed, index2, kernel);
      EXPECT_TRUE(SameOutcome(plain, outcome)) << orvsnp::KernelLevelName(kernel) << ": " << Describe(outcome);
    }
  }
}

TEST(PackedTallies, ASnpTooShortFailsOnlyWhenTallied) {
  const SampleIndexList list = Positions({0, 1, 2});
  CPackedGenotypes packed(list);
  const CGenotype hom11(1, 1), het12(1, 2);
  const std::size_t full = packed.Add(SnpOf("full", {hom11, het12, het12}, 1, 2));
  const std::size_t cut = packed.Add(SnpOf("cut", {hom11}, 1, 2));
  const std::size_t other = packed.Add(SnpOf("other", {het12, het12, hom11}, 1, 2));

  const CPairTallies t = orvsnp::TallyPackedPair(packed, full, packed, other);
  EXPECT_EQ(t.h11 + t.h12 + t.h21 + t.h22 + 2 * t.nDH, 6);
  try {
    orvsnp::TallyPackedPair(packed, other, packed, cut);
    FAIL() << "no failure raised";
  } catch (const CFailure& failure) {
    EXPECT_STREQ(failure.what(), "Sample position 2 is not below the 1 genotypes of SNP cut");
  }
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

TEST(PackedTallies, TakeAtMostFiveBitsPerSampleAndFourWithoutPhasedGenotypes) {
  const unsigned int sampleCount = 2000;
  SampleIndexList list;
  for (unsigned int i = 0; i < sampleCount; ++i) list.emplace_back(i, "s");
  CSnpData unphased("u", "NA", 1);
  CSnpData phased("p", "NA", 2);
  for (unsigned int i = 0; i < sampleCount; ++i) {
    unphased.geno.emplace_back(1, 2, false);
    phased.geno.emplace_back(1, 2, i % 2 == 0);
  }
  unphased.allele1 = phased.allele1 = 1;
  unphased.allele2 = phased.allele2 = 2;

  CPackedGenotypes packed(list);
  packed.Reserve(10);
  for (int i = 0; i < 5; ++i) {
    packed.Add(unphased);
    packed.Add(phased);
  }
  // 2000 samples fill 32 words per plane (2048 bits).
  ASSERT_EQ(packed.PlaneWords(), 32u);
  EXPECT_EQ(packed.StoredWords(), 5 * (4 + 5) * 32u);
  // A quarter of the three bytes of a genotype is six bits.
  EXPECT_LT(packed.StoredWords() * 64, 10 * sampleCount * 6);

  packed.Clear();
  EXPECT_EQ(packed.SnpCount(), 0u);
  EXPECT_EQ(packed.Add(phased), 0u);
}

// ---------------------------------------------------------------------------
// The all-pairs search on the packed tallies
// ---------------------------------------------------------------------------

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A panel of snpCount SNPs at 100 bp steps with sampleCount unrelated samples
// and a few trios (their children are not in the sample list), genotypes
// around labels 1 and 2 with no-calls and phased parents.
orvsnp::CSnpPanel RandomPanel(std::uint32_t seed, int snpCount, int sampleCount) {
  RandomInputs random(seed);
  orvsnp::CSnpPanel panel;
  for (int i = 0; i < sampleCount; ++i) {
    const std::string id = "i" + std::to_string(i);
    const bool child = i % 7 == 6;
    const std::string father = child ? "i" + std::to_string(i - 2) : "0";
    const std::string mother = child ? "i" + std::to_string(i - 1) : "0";
    panel.sample[{"F", id}] = orvsnp::CSampleData("F", id, father, mother, '1', '1', i);
  }
  for (int s = 0; s < snpCount; ++s) {
    CSnpData snp("rs" + std::to_string(s), "NA", 100.0 * (s + 1));
    for (int i = 0; i < sampleCount; ++i) {
      const int draw = random.Below(100);
      const char a = draw < 3 ? 0 : static_cast<char>(1 + random.Below(2));
      const char b = static_cast<char>(1 + random.Below(2));
      snp.geno.emplace_back(a, b, random.Below(3) == 0);
    }
    snp.SetAlleles();
    panel.snp.push_back(snp);
  }
  std::sort(panel.snp.begin(), panel.snp.end(), orvsnp::CSnpLess());
  return panel;
}

void ExpectRsqOfCalculateRS(orvsnp::CSnpPanel& panel1, orvsnp::CSnpPanel& panel2,
                            const std::vector<orvsnp::CSnpPair>& results) {
  SampleIndexList unrelated;
  panel1.GetUnrelatedSampleIndex(unrelated);
  auto find = [](const orvsnp::CSnpPanel& panel, const std::string& id) -> const CSnpData& {
    return *std::find_if(panel.snp.begin(), panel.snp.end(),
                         [&](const CSnpData& s) { return s.snpID == id; });
  };
  for (const orvsnp::CSnpPair& pair : results) {
    const double expected =
        orvsnp::CalculateRS(find(panel1, pair.snpID1), find(panel2, pair.snpID2), unrelated);
    ASSERT_TRUE(SameBits(pair.r2, expected))
        << pair.snpID1 << " with " << pair.snpID2 << ": " << pair.r2 << " against " << expected;
  }
}

TEST(PackedAllPairsSearch, GivesTheRsqOfCalculateRSForEveryPair) {
  orvsnp::CSnpPanel panel1 = RandomPanel(5u, 40, 150);
  orvsnp::CSnpPanel panel2 = RandomPanel(6u, 30, 150);
  std::vector<orvsnp::CSnpPair> same;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 500, false, false, same);
  ASSERT_GT(same.size(), 100u);
  ExpectRsqOfCalculateRS(panel1, panel1, same);

  std::vector<orvsnp::CSnpPair> between;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 500, false, false, between);
  ASSERT_GT(between.size(), 100u);
  ExpectRsqOfCalculateRS(panel1, panel2, between);
}

TEST(PackedAllPairsSearch, ASnpTooShortOutsideEveryWindowDoesNotFail) {
  orvsnp::CSnpPanel panel1 = RandomPanel(7u, 5, 20);
  orvsnp::CSnpPanel panel2 = RandomPanel(8u, 5, 20);
  CSnpData farAway("far", "NA", 1e9);
  farAway.geno.resize(3);
  panel2.snp.push_back(farAway);
  std::vector<orvsnp::CSnpPair> results;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 1000, false, false, results);
  EXPECT_EQ(results.size(), 25u);
  ExpectRsqOfCalculateRS(panel1, panel2, results);
}

}  // namespace
