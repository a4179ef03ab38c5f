// Every run mode gives the same bytes on one, two and all CPUs: reports,
// standard output, standard error and exit status, failing runs included.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"

namespace {

// Phased haplotypes of a few founders' blocks, so that neighbouring SNPs are
// in linkage disequilibrium and the EM has work to do.
struct SimulatedPanel {
  int sampleCount = 0;
  std::vector<int> positions;
  // Per sample and SNP two allele codes (1 or 2, 0 for a no-call).
  std::vector<std::vector<std::pair<int, int> > > genotypes;
  // Per sample: family, individual, father, mother.
  std::vector<std::vector<std::string> > pedigree;
};

SimulatedPanel Simulate(unsigned seed, int trios, int unrelated, int snpCount) {
  std::mt19937 random(seed);
  SimulatedPanel panel;
  for (int k = 0; k < snpCount; ++k) panel.positions.push_back(1000 + 700 * k + static_cast<int>(random() % 300));
  std::vector<std::vector<int> > founders(8, std::vector<int>(snpCount));
  for (auto& haplotype : founders)
    for (int& allele : haplotype) allele = 1 + static_cast<int>(random() % 2);
  auto haplotype = [&]() {
    std::vector<int> h(snpCount);
    int source = static_cast<int>(random() % founders.size());
    for (int k = 0; k < snpCount; ++k) {
      if (random() % 40 == 0) source = static_cast<int>(random() % founders.size());
      h[k] = founders[source][k];
      if (random() % 50 == 0) h[k] = 3 - h[k];
    }
    return h;
  };
  auto addSample = [&](const std::vector<int>& a, const std::vector<int>& b, std::vector<std::string> ped) {
    std::vector<std::pair<int, int> > g(snpCount);
    for (int k = 0; k < snpCount; ++k) {
      g[k] = random() % 30 == 0 ? std::make_pair(0, 0) : std::make_pair(a[k], b[k]);
    }
    panel.genotypes.push_back(g);
    panel.pedigree.push_back(ped);
  };
  for (int t = 0; t < trios; ++t) {
    const std::string family = "F" + std::to_string(t);
    std::vector<int> f1 = haplotype(), f2 = haplotype(), m1 = haplotype(), m2 = haplotype();
    addSample(f1, f2, {family, "D", "0", "0"});
    addSample(m1, m2, {family, "M", "0", "0"});
    addSample(random() % 2 ? f1 : f2, random() % 2 ? m1 : m2, {family, "K", "D", "M"});
  }
  for (int u = 0; u < unrelated; ++u) addSample(haplotype(), haplotype(), {"U" + std::to_string(u), "U", "0", "0"});
  panel.sampleCount = static_cast<int>(panel.genotypes.size());
  return panel;
}

// The .ped and .info text of the SNPs whose index is a multiple of step.
void WriteLinkage(const SimulatedPanel& panel, int step, std::string& ped, std::string& info) {
  std::ostringstream pedText, infoText;
  for (size_t k = 0; k < panel.positions.size(); k += static_cast<size_t>(step))
    infoText << "rs" << k << "\t" << panel.positions[k] << "\n";
  for (int s = 0; s < panel.sampleCount; ++s) {
    const auto& p = panel.pedigree[static_cast<size_t>(s)];
    pedText << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " 1 -9";
    for (size_t k = 0; k < panel.positions.size(); k += static_cast<size_t>(step))
      pedText << " " << panel.genotypes[static_cast<size_t>(s)][k].first << " "
              << panel.genotypes[static_cast<size_t>(s)][k].second;
    pedText << "\n";
  }
  ped = pedText.str();
  info = infoText.str();
}

// Broad haplotype and SNP files of the same panel (unphased genotypes taken
// in file order as the two chromosomes; every third SNP a predictor only).
void WriteBroad(const SimulatedPanel& panel, std::string& haps, std::string& snps) {
  std::ostringstream hapsText, snpsText;
  for (size_t k = 0; k < panel.positions.size(); ++k)
    snpsText << "rs" << k << " " << panel.positions[k] << " " << (k % 3 != 0) << " 1\n";
  for (int s = 0; s < panel.sampleCount; ++s)
    for (int side = 0; side < 2; ++side) {
      hapsText << "S" << s << " T";
      for (const auto& g : panel.genotypes[static_cast<size_t>(s)])
        hapsText << " " << "0AC"[side == 0 ? g.first : g.second];
      hapsText << "\n";
    }
  haps = hapsText.str();
  snps = snpsText.str();
}

// The first lines of a text, up to a share of its length, whole lines only.
std::string LeadingLines(const std::string& text, size_t divisor) {
  return text.substr(0, text.rfind('\n', text.size() / divisor) + 1);
}

struct RunOutcome {
  RunResult result;
  std::vector<std::pair<std::string, std::string> > files;  // name, content
};

const std::vector<std::vector<std::string> > CPU_SETS = {{}, {"taskset", "-c", "0"}, {"taskset", "-c", "0,1"}};

// Runs args in a fresh directory holding the given files, with each CPU set,
// and expects the same streams, status and files from all of them.
void ExpectSameOnEveryCpuSet(const std::vector<std::pair<std::string, std::string> >& inputs,
                             const std::vector<std::string>& args, int expectedStatus,
                             const std::string& expectedErr = "") {
  std::vector<RunOutcome> outcomes;
  for (const auto& cpus : CPU_SETS) {
    ScratchDir dir;
    for (const auto& file : inputs) dir.Write(file.first, file.second);
    RunOutcome outcome;
    outcome.result = RunBinary(dir.Path(), args, cpus);
    for (const std::string& name : dir.List()) outcome.files.emplace_back(name, dir.Read(name));
    outcomes.push_back(outcome);
  }
  EXPECT_EQ(outcomes[0].result.status, expectedStatus) << outcomes[0].result.err;
  EXPECT_EQ(outcomes[0].result.err, expectedErr);
  for (size_t i = 1; i < outcomes.size(); ++i) {
    SCOPED_TRACE("CPU set " + std::to_string(i));
    EXPECT_EQ(outcomes[i].result.status, outcomes[0].result.status);
    EXPECT_EQ(outcomes[i].result.out, outcomes[0].result.out);
    EXPECT_EQ(outcomes[i].result.err, outcomes[0].result.err);
    ASSERT_EQ(outcomes[i].files.size(), outcomes[0].files.size());
    for (size_t f = 0; f < outcomes[i].files.size(); ++f) {
      EXPECT_EQ(outcomes[i].files[f].first, outcomes[0].files[f].first);
      EXPECT_TRUE(outcomes[i].files[f].second == outcomes[0].files[f].second)
          << outcomes[i].files[f].first << " differs";
    }
  }
}

class ParallelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const SimulatedPanel panel = Simulate(2026, 15, 30, 700);
    WriteLinkage(panel, 1, refPed, refInfo);
    WriteLinkage(panel, 3, arrayPed, arrayInfo);
    WriteBroad(panel, haps, snps);
  }
  std::string refPed, refInfo, arrayPed, arrayInfo, haps, snps;
};

TEST_F(ParallelRun, TwoPanelRunIsTheSameOnEveryCpuSet) {
  ExpectSameOnEveryCpuSet({{"ref.ped", refPed}, {"ref.info", refInfo}, {"array.ped", arrayPed},
                           {"array.info", arrayInfo}},
                          {"-pedFile1", "ref.ped", "-info1", "ref.info", "-pedFile2", "array.ped",
                           "-info2", "array.info", "-window", "30000", "-v"},
                          0);
}

TEST_F(ParallelRun, TwoPanelFailureIsTheSameOnEveryCpuSet) {
  // Panel 2 holds fewer samples than panel 1: the run stops before the
  // comparison.
  const std::string shortPed = LeadingLines(arrayPed, 2);
  ExpectSameOnEveryCpuSet({{"ref.ped", refPed}, {"ref.info", refInfo}, {"array.ped", shortPed},
                           {"array.info", arrayInfo}},
                          {"-pedFile1", "ref.ped", "-info1", "ref.info", "-pedFile2", "array.ped",
                           "-info2", "array.info", "-window", "30000"},
                          1,
                          "The panels hold different numbers of samples: ref.ped has 75 sample "
                          "records, array.ped has 37; both .ped files must list the same samples "
                          "(family and individual ID) in the same order\n");
}

const char* const PAIRWISE_PAR =
    "window=25000\nmaf1=0.02\nmaf2=0.02\nverbose=1\nskipself=0\nfreepass=0\nAllPairRsq=1\n"
    "ResultFileBase=out\nECDFFileBase=out\nnumber=2\narray\nswapped\n"
    "ref.ped array.ped\narray.ped ref.ped\nref.info array.info\narray.info ref.info\n";

TEST_F(ParallelRun, PairwiseBatchRunIsTheSameOnEveryCpuSet) {
  ExpectSameOnEveryCpuSet({{"ref.ped", refPed}, {"ref.info", refInfo}, {"array.ped", arrayPed},
                           {"array.info", arrayInfo}, {"run.par", PAIRWISE_PAR}},
                          {"run.par"}, 0);
}

TEST_F(ParallelRun, PairwiseFailureIsTheSameOnEveryCpuSet) {
  // The test panel of the second pair is cut short: the run stops before
  // that pair's comparison, after the first pair's full table.
  const std::string shortPed = LeadingLines(refPed, 3);
  const std::string par = std::string(PAIRWISE_PAR);
  ExpectSameOnEveryCpuSet({{"ref.ped", refPed}, {"ref.info", refInfo}, {"array.ped", arrayPed},
                           {"array.info", arrayInfo}, {"short.ped", shortPed},
                           {"run.par", par.substr(0, par.find("ref.ped array.ped")) +
                                           "ref.ped array.ped\narray.ped short.ped\nref.info array.info\n"
                                           "array.info ref.info\n"}},
                          {"run.par"}, 1,
                          "The panels hold different numbers of samples: array.ped has 75 sample "
                          "records, short.ped has 25; both .ped files must list the same samples "
                          "(family and individual ID) in the same order\n");
}

TEST_F(ParallelRun, MultiMarkerRunIsTheSameOnEveryCpuSet) {
  const std::string par =
      "window=6000\nmaf=0.02\nverbose=1\nOneMarker=1\nTwoMarker=1\nThreeMarker=1\n"
      "TwoPanelCoverage=1\nformat=Broad\nResultFileBase=table.txt\npanel.haps\npanel.snps\n";
  ExpectSameOnEveryCpuSet({{"panel.haps", haps}, {"panel.snps", snps}, {"run.par", par}}, {"run.par"}, 0);
}

}  // namespace
