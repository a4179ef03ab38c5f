// Parent lookups, sample lookup by genotype position and the list of samples
// without parents, on panels built by hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"

using orvsnp::CFailure;
using orvsnp::CSampleData;
using orvsnp::CSnpPanel;
using orvsnp::SampleIndexList;
using orvsnp::SampleIterator;
using orvsnp::SampleKey;

namespace {

// Adds a sample with the given pedigree columns and genotype position.
void AddSample(CSnpPanel& panel, const std::string& family, const std::string& individual,
               const std::string& father, const std::string& mother, int index) {
  // Assigning through the map key means a repeated family and individual replaces the earlier
  // entry, so each test needs distinct pairs. The index is only a field of the value: it plays no
  // part in the map's order.
  panel.sample[SampleKey(family, individual)] =
      CSampleData(family, individual, father, mother, 1, 1, index);
}

// Gives the map's end iterator when the pair is absent, which the tests compare with cend(). The
// iterator points into the given panel, so that panel must outlive it.
SampleIterator Find(const CSnpPanel& panel, const std::string& family,
                    const std::string& individual) {
  return panel.sample.find(SampleKey(family, individual));
}

std::pair<int, int> ParentIndexOf(const CSnpPanel& panel, const std::string& family,
                                  const std::string& individual) {
  return panel.GetParentIndex(Find(panel, family, individual));
}

// The list starts empty because GetUnrelatedSampleIndex appends to what it is given.
SampleIndexList Unrelated(CSnpPanel& panel) {
  SampleIndexList out;
  panel.GetUnrelatedSampleIndex(out);
  return out;
}

// F1: child K of D and M, the parents founders (0 0).
CSnpPanel TrioPanel() {
  CSnpPanel panel;
  // Genotype positions run K, D, M while the keys sort D, K, M, so an expected index cannot be
  // mistaken for a place in the map.
  AddSample(panel, "F1", "K", "D", "M", 0);
  AddSample(panel, "F1", "D", "0", "0", 1);
  AddSample(panel, "F1", "M", "0", "0", 2);
  return panel;
}

}  // namespace

TEST(PedigreeLookup, TrioChildFindsBothParentsAndFoundersFindNone) {
  CSnpPanel panel = TrioPanel();
  const std::pair<SampleIterator, SampleIterator> parents = panel.GetParent(Find(panel, "F1", "K"));
  EXPECT_EQ(parents.first, Find(panel, "F1", "D"));
  EXPECT_EQ(parents.second, Find(panel, "F1", "M"));
  // GetParentIndex has two overloads, one for the parent pair and one for the child's iterator.
  // Both must give father first, then mother.
  EXPECT_EQ(panel.GetParentIndex(parents), std::make_pair(1, 2));
  EXPECT_EQ(ParentIndexOf(panel, "F1", "K"), std::make_pair(1, 2));
  EXPECT_EQ(ParentIndexOf(panel, "F1", "D"), std::make_pair(-1, -1));
  EXPECT_EQ(ParentIndexOf(panel, "F1", "M"), std::make_pair(-1, -1));
  EXPECT_EQ(Unrelated(panel), (SampleIndexList{{1, "D"}, {2, "M"}}));
}

TEST(PedigreeLookup, AbsentParentGivesEndAndMinusOneAndLeavesChildOutOfUnrelated) {
  CSnpPanel panel;
  AddSample(panel, "F1", "K", "D", "M", 0);  // mother M not in the panel
  AddSample(panel, "F1", "D", "0", "0", 1);
  const std::pair<SampleIterator, SampleIterator> parents = panel.GetParent(Find(panel, "F1", "K"));
  EXPECT_EQ(parents.first, Find(panel, "F1", "D"));
  EXPECT_EQ(parents.second, panel.sample.cend());
  EXPECT_EQ(panel.GetParentIndex(parents), std::make_pair(1, -1));
  // One parent in the panel is enough to keep K off the list, even though the other was not found.
  EXPECT_EQ(Unrelated(panel), (SampleIndexList{{1, "D"}}));
}

TEST(PedigreeLookup, ParentMustCarryTheChildsFamilyId) {
  CSnpPanel panel;
  AddSample(panel, "F1", "K", "D", "M", 0);
  AddSample(panel, "F2", "D", "0", "0", 1);  // a D of another family
  AddSample(panel, "F1", "M", "0", "0", 2);
  // The only D is stored under F2, so the key F1/D finds nothing and gives -1, while M of F1 still
  // resolves to 2.
  EXPECT_EQ(ParentIndexOf(panel, "F1", "K"), std::make_pair(-1, 2));
}

// A parent written 0 is no parent, even in a family that holds a sample whose
// individual id is 0: the founders stay founders.
TEST(PedigreeLookup, ParentZeroIsNoParentEvenBesideASampleNamedZero) {
  CSnpPanel panel;
  // This sample names parents X and Y who are not in the panel, so it counts as unrelated itself,
  // as an entry with real founders does.
  AddSample(panel, "F1", "0", "X", "Y", 4);
  AddSample(panel, "F1", "A", "0", "0", 5);
  AddSample(panel, "F1", "B", "0", "M", 6);
  AddSample(panel, "F1", "M", "0", "0", 8);
  AddSample(panel, "F1", "K", "A", "0", 9);  // one parent present: not unrelated
  AddSample(panel, "F2", "C", "0", "0", 7);
  EXPECT_EQ(ParentIndexOf(panel, "F1", "A"), std::make_pair(-1, -1));
  // Looking up the father "0" as an ordinary name would find the sample at position 4 and give (4,
  // 8).
  EXPECT_EQ(ParentIndexOf(panel, "F1", "B"), std::make_pair(-1, 8));
  EXPECT_EQ(ParentIndexOf(panel, "F1", "K"), std::make_pair(5, -1));
  EXPECT_EQ(ParentIndexOf(panel, "F2", "C"), std::make_pair(-1, -1));
  // B is left out because of M, and K because of A. Position 8 comes before 7 since the list
  // follows family and individual, not genotype position.
  EXPECT_EQ(Unrelated(panel), (SampleIndexList{{4, "0"}, {5, "A"}, {8, "M"}, {7, "C"}}));
}

TEST(PedigreeLookup, UnrelatedListFollowsByteWiseMapOrderAndAppends) {
  CSnpPanel panel;
  AddSample(panel, "a", "1", "0", "0", 0);
  AddSample(panel, "B", "9", "0", "0", 1);
  AddSample(panel, "B", "10", "0", "0", 2);
  AddSample(panel, "B", "11", "9", "10", 3);  // child of B/9 and B/10
  // The seeded entry shows that the call adds behind existing content instead of clearing it.
  SampleIndexList out{{99, "kept"}};
  panel.GetUnrelatedSampleIndex(out);
  // Family B before a; within B, "10" before "9".
  EXPECT_EQ(out, (SampleIndexList{{99, "kept"}, {2, "10"}, {1, "9"}, {0, "1"}}));
  // The second call appends the same three founders again without removing duplicates: 1 + 3 + 3 =
  // 7.
  panel.GetUnrelatedSampleIndex(out);
  EXPECT_EQ(out.size(), 7u);
}

TEST(PedigreeLookup, EmptyPanelHasNoUnrelatedAndEndHasNoParents) {
  CSnpPanel panel;
  EXPECT_TRUE(Unrelated(panel).empty());
  // The end iterator is what a failed lookup returns, so it must be accepted here without being
  // dereferenced.
  const std::pair<SampleIterator, SampleIterator> parents = panel.GetParent(panel.sample.cend());
  EXPECT_EQ(parents.first, panel.sample.cend());
  EXPECT_EQ(parents.second, panel.sample.cend());
  EXPECT_EQ(panel.GetParentIndex(parents), std::make_pair(-1, -1));
  EXPECT_EQ(panel.GetParentIndex(panel.sample.cend()), std::make_pair(-1, -1));
}

TEST(PedigreeLookup, EndOfAFilledPanelHasNoParents) {
  CSnpPanel panel = TrioPanel();
  EXPECT_EQ(panel.GetParentIndex(panel.sample.cend()), std::make_pair(-1, -1));
}

TEST(PedigreeLookup, SampleByIndexReturnsFirstInMapOrder) {
  CSnpPanel panel = TrioPanel();
  AddSample(panel, "F0", "Z", "0", "0", 2);  // same position as F1/M, earlier in map order
  const CSampleData found = panel.GetSampleByIndex(2);
  EXPECT_EQ(found.familyID, "F0");
  EXPECT_EQ(found.individualID, "Z");
  // Position 0 belongs to K alone, which is found although F0/Z and F1/D come before it in the
  // map.
  EXPECT_EQ(panel.GetSampleByIndex(0).individualID, "K");
}

TEST(PedigreeLookup, SampleByIndexFailsForAPositionNoSampleHolds) {
  CSnpPanel panel = TrioPanel();
  // 3 is one past the highest position in use, and -1 is what GetParentIndex gives for an absent
  // parent, so passing that on unchecked ends in a failure, not in some sample.
  for (int missing : {3, -1}) {
    try {
      panel.GetSampleByIndex(missing);
      ADD_FAILURE() << "no failure for index " << missing;
    } catch (const CFailure& failure) {
      EXPECT_STREQ(failure.what(), "Unable to find sample of given index\n");
    }
  }
  // A failed search must not insert an entry, as the map's operator[] would.
  EXPECT_EQ(panel.sample.size(), 3u);
  CSnpPanel empty;
  EXPECT_THROW(empty.GetSampleByIndex(0), CFailure);
}

TEST(PedigreeLookup, FamilyListIsAlwaysEmpty) {
  CSnpPanel panel = TrioPanel();
  EXPECT_TRUE(panel.GetFamily("F1").empty());
}
