// Trio phasing: the decision table for one trio at one SNP, and the walks over
// a panel's trios that write the decisions into the parents' genotypes.
// Genotypes are written "1/2" (unphased) and "1|2" (phased); 0 is a no-call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnpData/SnpData.h"

using orvsnp::CFailure;
using orvsnp::CGenotype;
using orvsnp::CSampleData;
using orvsnp::CSnpData;
using orvsnp::CSnpPanel;
using orvsnp::SampleKey;

namespace {

const char* const CHILD_HALF_CALL = "child1 == NUCLEOTIDE_N && child2 == NUCLEOTIDE_N";
const char* const FATHER_HALF_CALL = "father1 == NUCLEOTIDE_N && father2 == NUCLEOTIDE_N";
const char* const MOTHER_HALF_CALL = "mother1 == NUCLEOTIDE_N && mother2 == NUCLEOTIDE_N";

CGenotype Parse(const std::string& text) {
  return CGenotype(static_cast<char>(text[0] - '0'), static_cast<char>(text[2] - '0'),
                   text[1] == '|');
}

std::string Format(const CGenotype& g) {
  return std::string(1, static_cast<char>('0' + g.hap1)) + (g.phased ? '|' : '/') +
         static_cast<char>('0' + g.hap2);
}

std::string Format(char hap1, char hap2, bool phased) {
  return Format(CGenotype(hap1, hap2, phased));
}

// One pedigree line; its genotype position is its place in the list.
struct Member {
  std::string family;
  std::string individual;
  std::string father;
  std::string mother;
};

// A panel whose SNP i holds genotypes[i], one per member in list order.
CSnpPanel MakePanel(const std::vector<Member>& members,
                    const std::vector<std::vector<std::string>>& genotypes) {
  CSnpPanel panel;
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    panel.sample[SampleKey(m.family, m.individual)] =
        CSampleData(m.family, m.individual, m.father, m.mother, 1, 1, static_cast<int>(i));
  }
  for (size_t s = 0; s < genotypes.size(); ++s) {
    CSnpData snpRecord("rs" + std::to_string(s), "1", 1000.0 * static_cast<double>(s + 1));
    for (const std::string& g : genotypes[s]) snpRecord.geno.push_back(Parse(g));
    panel.snp.push_back(snpRecord);
  }
  return panel;
}

std::vector<std::string> Genotypes(const CSnpData& snpRecord) {
  std::vector<std::string> out;
  for (const CGenotype& g : snpRecord.geno) out.push_back(Format(g));
  return out;
}

std::vector<std::vector<std::string>> Genotypes(const CSnpPanel& panel) {
  std::vector<std::vector<std::string>> out;
  for (const CSnpData& snpRecord : panel.snp) out.push_back(Genotypes(snpRecord));
  return out;
}

std::string FailureOf(void (*phase)(CSnpPanel&), CSnpPanel& panel) {
  try {
    phase(panel);
  } catch (const CFailure& failure) {
    return failure.what();
  }
  return "no failure";
}

void PhaseWholePanel(CSnpPanel& panel) { panel.PhaseTrios(); }

// F1: child K of father D and mother M, and an unrelated U; positions K 0,
// D 1, M 2, U 3.
const std::vector<Member> kTrio = {
    {"F1", "K", "D", "M"}, {"F1", "D", "0", "0"}, {"F1", "M", "0", "0"}, {"F1", "U", "0", "0"}};

}  // namespace

TEST(TrioPhasing, DecisionTableCoversEveryRow) {
  struct Row {
    const char* child;
    const char* father;
    const char* mother;
    const char* fatherResult;
    const char* motherResult;
    const char* reason;
  };
  const Row rows[] = {
      // Child missing: codes stay in order, phased when homozygous or missing.
      {"0/0", "1/2", "0/0", "1/2", "0|0", "child missing, heterozygous and missing parent"},
      {"0/0", "2/2", "2/1", "2|2", "2/1", "child missing, homozygous and heterozygous parent"},
      // Child homozygous (a, a): each parent on its own, always phased.
      {"1/1", "0/0", "2/2", "1|0", "2|2", "hom child: missing parent gets (a, N)"},
      {"1/1", "1/2", "2/1", "1|2", "1|2", "hom child: first code a kept, else swapped"},
      {"1/1", "1/1", "0/0", "1|1", "1|0", "hom child: homozygous parent, missing parent"},
      {"1/1", "3/1", "2/3", "1|3", "3|2", "hom child: no Mendelian check, codes swapped"},
      // Child heterozygous.
      {"1/2", "0/0", "0/0", "0/0", "0/0", "het child: both parents missing"},
      {"1/2", "0/0", "2/1", "0/0", "2/1", "het child: father missing, mother het"},
      {"1/2", "2/1", "0/0", "2/1", "0/0", "het child: father het, mother missing"},
      {"1/2", "0/0", "1/1", "2|0", "1|1", "het child, father missing, mother hom: c1 equals m1, x = c2"},
      {"1/2", "0/0", "2/2", "1|0", "2|2", "het child, father missing, mother hom: c1 differs, x = c1"},
      {"1/2", "1/1", "0/0", "1|1", "2|0", "het child, father hom, mother missing: c1 equals f1, x = c2"},
      {"1/2", "2/2", "0/0", "2|2", "1|0", "het child, father hom, mother missing: c1 differs, x = c1"},
      {"1/2", "1/1", "1/2", "1|1", "2|1", "het child, father hom, mother het: c1 equals f1, (c2, f1)"},
      {"1/2", "2/2", "2/1", "2|2", "1|2", "het child, father hom, mother het: c1 differs, (c1, c2)"},
      {"2/1", "1/2", "2/2", "1|2", "2|2", "het child, father het, mother hom: c1 equals m1, (c2, m1)"},
      {"1/2", "2/1", "2/2", "1|2", "2|2", "het child, father het, mother hom: c1 differs, (c1, c2)"},
      {"1/2", "1/1", "2/2", "1|1", "2|2", "het child: both parents hom"},
      {"1/2", "2/1", "1/2", "2/1", "1/2", "het child: both parents het, unchanged"},
  };
  CSnpPanel panel;
  for (const Row& row : rows) {
    const CGenotype c = Parse(row.child), f = Parse(row.father), m = Parse(row.mother);
    // Every field is written, whatever the caller left in it.
    orvsnp::_TRANSITION out = {9, 9, true, 9, 9, true};
    panel.PhasingFamily(c.hap1, c.hap2, f.hap1, f.hap2, m.hap1, m.hap2, out);
    EXPECT_EQ(Format(out.fatherHap1, out.fatherHap2, out.fatherPhased), row.fatherResult)
        << row.reason;
    EXPECT_EQ(Format(out.motherHap1, out.motherHap2, out.motherPhased), row.motherResult)
        << row.reason;
  }
}

TEST(TrioPhasing, DecisionFailsOnHalfCallNamingChildThenFatherThenMother) {
  struct Row {
    const char* child;
    const char* father;
    const char* mother;
    const char* message;
  };
  const Row rows[] = {
      {"1/0", "1/1", "2/2", CHILD_HALF_CALL},
      {"0/2", "0/2", "2/0", CHILD_HALF_CALL},
      {"1/1", "1/0", "2/2", FATHER_HALF_CALL},
      {"0/0", "0/3", "3/0", FATHER_HALF_CALL},
      {"1/2", "1/1", "2/0", MOTHER_HALF_CALL},
  };
  CSnpPanel panel;
  for (const Row& row : rows) {
    const CGenotype c = Parse(row.child), f = Parse(row.father), m = Parse(row.mother);
    orvsnp::_TRANSITION out = {};
    try {
      panel.PhasingFamily(c.hap1, c.hap2, f.hap1, f.hap2, m.hap1, m.hap2, out);
      ADD_FAILURE() << "no failure for " << row.child << " " << row.father << " " << row.mother;
    } catch (const CFailure& failure) {
      EXPECT_STREQ(failure.what(), row.message) << row.child << " " << row.father << " "
                                                << row.mother;
    }
  }
}

TEST(TrioPhasing, WholePanelRewritesParentsAtEverySnpAndNeverTheChild) {
  CSnpPanel panel = MakePanel(kTrio, {{"1/2", "1/1", "2/2", "1/2"},
                                      {"2/1", "1/2", "2/2", "1/1"},
                                      {"1/1", "0/0", "2/1", "2/2"},
                                      {"0/0", "1/2", "0/0", "0/0"}});
  panel.PhaseTrios();
  EXPECT_EQ(Genotypes(panel), (std::vector<std::vector<std::string>>{
                                  {"1/2", "1|1", "2|2", "1/2"},
                                  {"2/1", "1|2", "2|2", "1/1"},
                                  {"1/1", "1|0", "1|2", "2/2"},
                                  {"0/0", "1/2", "0|0", "0/0"}}));
}

TEST(TrioPhasing, ChildWithOnlyOneParentInPanelIsSkipped) {
  // K's mother M is absent; L's father is a D of another family.
  CSnpPanel panel = MakePanel(
      {{"F1", "K", "D", "M"}, {"F1", "D", "0", "0"}, {"F2", "L", "D", "E"}, {"F2", "E", "0", "0"}},
      {{"1/1", "1/2", "1/1", "2/1"}, {"1/2", "0/0", "1/2", "2/2"}});
  const auto before = Genotypes(panel);
  panel.PhaseTrios();
  EXPECT_EQ(Genotypes(panel), before);
  CSnpData copy = panel.snp[1];
  panel.PhaseTrios(copy);
  EXPECT_EQ(Genotypes(copy), before[1]);
}

TEST(TrioPhasing, ParentOfSeveralChildrenIsRewrittenOncePerChildInMapOrder) {
  // Children "C10" and "C9" of P and Q: byte-wise, C10 comes first. At SNP 0
  // C10 (1/1) orders P as 1|2, then C9 (2/2) reorders that to 2|1; the other
  // order would leave 1|2. At SNP 1 C10 tells nothing (all heterozygous) and
  // C9 phases both parents.
  const std::vector<Member> family = {{"F", "C9", "P", "Q"},
                                      {"F", "P", "0", "0"},
                                      {"F", "Q", "0", "0"},
                                      {"F", "C10", "P", "Q"}};
  CSnpPanel panel =
      MakePanel(family, {{"2/2", "1/2", "3/2", "1/1"}, {"1/1", "2/1", "1/2", "1/2"}});
  panel.PhaseTrios();
  EXPECT_EQ(Genotypes(panel), (std::vector<std::vector<std::string>>{
                                  {"2/2", "2|1", "2|3", "1/1"},
                                  {"1/1", "1|2", "1|2", "1/2"}}));

  // The single-SNP walk visits the children in the same order.
  CSnpPanel fresh =
      MakePanel(family, {{"2/2", "1/2", "3/2", "1/1"}, {"1/1", "2/1", "1/2", "1/2"}});
  CSnpData copy = fresh.snp[0];
  fresh.PhaseTrios(copy);
  EXPECT_EQ(Genotypes(copy), Genotypes(panel.snp[0]));
}

TEST(TrioPhasing, HalfCallLeftByPhasingSkipsTheTrioAtThatSnpOnly) {
  // P is untyped at SNP 0. C1 (homozygous) turns P into 1|0; C2's trio is then
  // left alone at SNP 0, and still phased at SNP 1.
  const std::vector<Member> family = {
      {"F", "C1", "P", "Q"}, {"F", "C2", "P", "Q"}, {"F", "P", "0", "0"}, {"F", "Q", "0", "0"}};
  const std::vector<std::vector<std::string>> genotypes = {{"1/1", "1/2", "0/0", "2/1"},
                                                           {"1/2", "2/2", "2/1", "1/2"}};
  CSnpPanel panel = MakePanel(family, genotypes);
  panel.PhaseTrios();
  EXPECT_EQ(Genotypes(panel), (std::vector<std::vector<std::string>>{
                                  {"1/1", "1/2", "1|0", "1|2"},
                                  {"1/2", "2/2", "2|1", "2|1"}}));

  CSnpPanel fresh = MakePanel(family, genotypes);
  CSnpData copy = fresh.snp[0];
  fresh.PhaseTrios(copy);
  EXPECT_EQ(Genotypes(copy), Genotypes(panel.snp[0]));
}

TEST(TrioPhasing, HalfCallLeftByPhasingOnAChildWhoIsAlsoAParentSkipsItsTrio) {
  // A is the child of B and W; B, the child of P and Q, comes after A in map
  // order. A (1/1) turns the untyped B into 1|0, so B's own trio is left alone.
  CSnpPanel panel = MakePanel({{"F", "A", "B", "W"},
                               {"F", "B", "P", "Q"},
                               {"F", "P", "0", "0"},
                               {"F", "Q", "0", "0"},
                               {"F", "W", "0", "0"}},
                              {{"1/1", "0/0", "2/1", "1/2", "2/1"}});
  panel.PhaseTrios();
  EXPECT_EQ(Genotypes(panel.snp[0]),
            (std::vector<std::string>{"1/1", "1|0", "2/1", "1/2", "1|2"}));
}

TEST(TrioPhasing, HalfCallReadFromInputStopsTheRunKeepingEarlierWrites) {
  struct Row {
    const char* child;
    const char* father;
    const char* mother;
    const char* message;
  };
  const Row rows[] = {
      {"1/0", "1/1", "2/2", CHILD_HALF_CALL},
      {"1/1", "0/2", "2/2", FATHER_HALF_CALL},
      {"1/2", "1/1", "3/0", MOTHER_HALF_CALL},
  };
  for (const Row& row : rows) {
    // SNP 0 phases normally; SNP 1 holds the half call.
    CSnpPanel panel =
        MakePanel(kTrio, {{"1/2", "1/1", "2/2", "1/1"}, {row.child, row.father, row.mother, "1/1"}});
    EXPECT_EQ(FailureOf(PhaseWholePanel, panel), row.message);
    EXPECT_EQ(Genotypes(panel.snp[0]), (std::vector<std::string>{"1/2", "1|1", "2|2", "1/1"}));
    EXPECT_EQ(Genotypes(panel.snp[1]),
              (std::vector<std::string>{row.child, row.father, row.mother, "1/1"}));
    CSnpData copy = panel.snp[1];
    EXPECT_THROW(panel.PhaseTrios(copy), CFailure);
  }
}

TEST(TrioPhasing, SingleSnpOverloadsPhaseOnlyTheirSnp) {
  const std::vector<std::vector<std::string>> genotypes = {{"1/2", "1/1", "2/2", "1/2"},
                                                           {"2/1", "1/2", "2/2", "1/1"}};
  CSnpPanel panel = MakePanel(kTrio, genotypes);
  CSnpData copy = panel.snp[1];
  panel.PhaseTrios(copy);
  EXPECT_EQ(Genotypes(copy), (std::vector<std::string>{"2/1", "1|2", "2|2", "1/1"}));
  EXPECT_EQ(Genotypes(panel), genotypes);

  panel.PhaseTrios(panel.snp.begin());
  EXPECT_EQ(Genotypes(panel), (std::vector<std::vector<std::string>>{
                                  {"1/2", "1|1", "2|2", "1/2"}, genotypes[1]}));
}

TEST(TrioPhasing, CodesAboveFourFailWhenWrittenBack) {
  CSnpPanel panel = MakePanel(kTrio, {{"1/1", "5/1", "2/2", "1/1"}});
  EXPECT_EQ(FailureOf(PhaseWholePanel, panel), "Invalid haplotype specified for hap2");
}

TEST(TrioPhasing, SnpRecordShorterThanTheSamplePositionsFailsInsteadOfReadingPastIt) {
  CSnpPanel panel = MakePanel(kTrio, {{"1/2", "1/1", "2/2", "1/2"}});
  CSnpData shortRecord = panel.snp[0];
  shortRecord.geno.resize(2);  // M's position 2 is past the end
  EXPECT_THROW(panel.PhaseTrios(shortRecord), CFailure);
  EXPECT_EQ(Genotypes(shortRecord), (std::vector<std::string>{"1/2", "1/1"}));
}
