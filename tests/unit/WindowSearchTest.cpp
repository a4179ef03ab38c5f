// The SNP order of a panel and the search for the SNPs within a window.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"

using orvsnp::CSnpData;
using orvsnp::CSnpLess;
using orvsnp::CSnpPanel;
using orvsnp::SnpRange;

namespace {

// Fields run sequence, position, name, so a table row reads in the order the sort compares them.
// CSnpData's constructor takes the name first, so the two brace forms in this file are not
// interchangeable.
struct SnpRow {
  const char* seq;
  double pos;
  const char* name;
};

// A panel holding the given SNPs, sorted as the readers leave it.
CSnpPanel PanelOf(const std::vector<SnpRow>& rows) {
  // Rows may be listed in any order, because the window search needs the panel sorted by CSnpLess
  // and the sort here ensures it. The sort is stable, so SNPs equal in sequence, position and name
  // keep their listed order.
  CSnpPanel panel;
  for (const SnpRow& s : rows) panel.snp.emplace_back(s.name, s.seq, s.pos);
  std::stable_sort(panel.snp.begin(), panel.snp.end(), CSnpLess());
  return panel;
}

}  // namespace

// Each row but the last sets a later key against the deciding one, so a comparison that skipped a
// key would fail. In the first row sequence "1" wins although both position 900 and name "z" would
// put it last. For the unsigned case, "\xE9" is 233 as an unsigned byte and follows "z" (122),
// while as a signed char it would be negative and come first.
TEST(SnpOrder, SequenceBytesThenExactPositionThenName) {
  const struct {
    const char* reason;
    CSnpData a;
    CSnpData b;
    // Both directions are stated because a sort needs a strict order: at most one may hold, and
    // neither for equivalent SNPs.
    bool aBeforeB;
    bool bBeforeA;
  } cases[] = {
      {"sequence decides first", {"z", "1", 900}, {"a", "2", 100}, true, false},
      {"sequence names are text: 10 before 2", {"a", "10", 5}, {"a", "2", 1}, true, false},
      {"a prefix comes first", {"a", "chr", 5}, {"a", "chr1", 1}, true, false},
      {"bytes compare unsigned", {"a", "z", 5}, {"a", "\xE9", 1}, true, false},
      {"position before name", {"z", "NA", 1}, {"a", "NA", 2}, true, false},
      {"positions compare exactly, no tolerance", {"z", "NA", 0}, {"a", "NA", 1e-17}, true, false},
      {"same place: name decides", {"s1", "NA", 7}, {"s2", "NA", 7}, true, false},
      {"twins are equivalent", {"s", "NA", 7}, {"s", "NA", 7}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_EQ(CSnpLess()(c.a, c.b), c.aBeforeB);
    EXPECT_EQ(CSnpLess()(c.b, c.a), c.bBeforeA);
  }
}

TEST(SnpOrder, SortingKeepsTwinsTogetherInTheirOrder) {
  // The fourth argument sets the number of genotypes, which the order ignores, so it serves as a
  // tag telling the two "t" SNPs apart after sorting.
  std::vector<CSnpData> snps = {{"t", "NA", 5, 1}, {"a", "NA", 9}, {"t", "NA", 5, 2},
                                {"b", "NA", 1}};
  std::stable_sort(snps.begin(), snps.end(), CSnpLess());
  // Stops the test here on a wrong size, before the elements are indexed.
  ASSERT_EQ(snps.size(), 4u);
  EXPECT_EQ(snps[0].snpID, "b");
  EXPECT_EQ(snps[1].geno.size(), 1u);
  EXPECT_EQ(snps[2].geno.size(), 2u);
  EXPECT_EQ(snps[3].snpID, "a");
}

// Every window case, through all overloads that can express it: the range as
// offsets into the panel and the result.
TEST(WindowSearch, WindowsOfTheSearch) {
  // s1..s5 on NA at 850, 900, 1000, 1100, 1150.
  const std::vector<SnpRow> fivePanel = {
      {"NA", 850, "s1"}, {"NA", 900, "s2"}, {"NA", 1000, "s3"}, {"NA", 1100, "s4"},
      {"NA", 1150, "s5"}};
  // Sorted: 1:a@100, 1:b@200, 10:c@150, 2:d@50.
  const std::vector<SnpRow> threeSeqPanel = {
      {"2", 50, "d"}, {"10", 150, "c"}, {"1", 200, "b"}, {"1", 100, "a"}};
  const std::vector<SnpRow> emptyPanel = {};

  // The expected offsets follow from two keys carrying the query's sequence and name, at pos -
  // before and pos + after. The range runs from the first SNP not below the lower key to the first
  // SNP above the upper key. For s3 at 1000 with reach 100, s2@900 sorts before the key s3@900 and
  // s4@1100 after the key s3@1100, which leaves offsets 2 to 3.
  const struct {
    const char* reason;
    const std::vector<SnpRow>* panel;
    SnpRow query;
    double before;
    double after;
    long first;
    long second;
    // False when first is the panel's end or second is its beginning, otherwise true. True
    // therefore doesn't promise a SNP in the range: first may equal second, or even lie past it
    // when a reach is negative. With reaches 100 and -150 around 1000 the keys sit at 900 and 850,
    // giving offsets 2 and 1.
    bool result;
  } cases[] = {
      {"ends at 900 and 1100 fall to s3's name: only s3", &fivePanel, {"NA", 1000, "s3"}, 100,
       100, 2, 3, true},
      {"a wider reach takes s2 and s4", &fivePanel, {"NA", 1000, "s3"}, 101, 101, 1, 4, true},
      {"a name before s1: s2 at the lower end is in, s4 at the upper is out", &fivePanel,
       {"NA", 1000, "m"}, 100, 100, 1, 3, true},
      {"a name after s5: s2 out, s4 in", &fivePanel, {"NA", 1000, "t"}, 100, 100, 2, 4, true},
      {"ahead only; s5 at the upper end has a larger name", &fivePanel, {"NA", 1000, "s3"}, 0,
       150, 2, 4, true},
      {"zero reach: exactly the twin of the query", &fivePanel, {"NA", 1000, "s3"}, 0, 0, 2, 3,
       true},
      {"zero reach at a SNP's place under another name: empty", &fivePanel,
       {"NA", 1000, "s3x"}, 0, 0, 3, 3, true},
      {"gap between SNPs: empty window but true", &fivePanel, {"NA", 1050, "q"}, 10, 10, 3, 3,
       true},
      {"every SNP before the window", &fivePanel, {"NA", 5000, "q"}, 100, 100, 5, 5, false},
      {"every SNP after the window", &fivePanel, {"NA", 200, "q"}, 100, 100, 0, 0, false},
      {"window covering the whole panel", &fivePanel, {"NA", 1000, "q"}, 1e9, 1e9, 0, 5, true},
      {"sequence X sorts after NA", &fivePanel, {"X", 1000, "s3"}, 1e9, 1e9, 5, 5, false},
      {"sequence A sorts before NA", &fivePanel, {"A", 1000, "s3"}, 1e9, 1e9, 0, 0, false},
      {"negative lower reach: the window starts after the query", &fivePanel,
       {"NA", 1000, "s3"}, -50, 150, 3, 4, true},
      {"negative reach puts first after second: empty but true", &fivePanel,
       {"NA", 1000, "s3"}, 100, -150, 2, 1, true},
      {"no SNP of sequence 10 or 2 joins a window on 1", &threeSeqPanel, {"1", 150, "q"}, 1e9,
       1e9, 0, 2, true},
      {"sequence 10 lies between 1 and 2", &threeSeqPanel, {"10", 0, "q"}, 1e9, 1e9, 2, 3, true},
      {"a sequence the panel lacks, between two it has: empty but true", &threeSeqPanel,
       {"15", 0, "q"}, 1e9, 1e9, 3, 3, true},
      {"empty panel", &emptyPanel, {"NA", 1000, "s3"}, 100, 100, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const CSnpPanel panel = PanelOf(*c.panel);
    const CSnpData query(c.query.name, c.query.seq, c.query.pos);
    // Iterators are compared as offsets from this case's panel, which is rebuilt for every row and
    // must outlive the range.
    const auto check = [&](const char* overload, bool result, const SnpRange& range) {
      SCOPED_TRACE(overload);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(range.first - panel.snp.begin(), c.first);
      EXPECT_EQ(range.second - panel.snp.begin(), c.second);
    };
    SnpRange range;
    bool result = panel.GetSNPsNearTo(query, c.before, c.after, range, false);
    check("before, after, verbose", result, range);
    // Cleared between overloads so that a call can't pass on the iterators the previous one left.
    range = SnpRange();
    result = panel.GetSNPsNearTo(query, c.before, c.after, range);
    check("before, after", result, range);
    // The single-reach overload applies one distance to both sides, so the three rows with unequal
    // reaches can't be expressed through it.
    if (c.before == c.after) {
      range = SnpRange();
      result = panel.GetSNPsNearTo(query, c.before, range);
      check("window", result, range);
    }
  }
}

TEST(WindowSearch, VerboseTraceDumpsQueryAndBothBounds) {
  CSnpPanel panel = PanelOf({{"NA", 850, "s1"}, {"NA", 1000, "s3"}, {"NA", 1100, "s4"}});
  // Index 1 is s3 after sorting. Its genotypes hold allele 2 three times and allele 1 once, so
  // SetAlleles makes 2 the first allele and 1 the second, with a minor allele frequency of 1/4,
  // dumped as 0.2500.
  panel.snp[1].geno = {{1, 2}, {2, 2}};
  panel.snp[1].SetAlleles();
  const CSnpData query("s3", "NA", 1000.5);
  SnpRange range;
  std::string trace;
  {
    CoutCapture capture;
    // Format settings stay on std::cout between writes. The test starts from default notation with
    // six digits, since fixed notation with no decimals would turn the 1000.5 of the first line
    // into 1000.
    std::cout.unsetf(std::ios::floatfield);
    std::cout.precision(6);
    // The keys land on 1000.5 - 150.5 = 850 and 1000.5 + 99.5 = 1100. s1@850 sorts before s3@850,
    // so the lower bound is s3@1000. The upper bound is s4, which is dumped although it lies just
    // outside the window.
    EXPECT_TRUE(panel.GetSNPsNearTo(query, 150.5, 99.5, range, true));
    trace = capture.Text();
  }
  // The query's position is written before the first dump switches the
  // stream to fixed notation with 0 decimals; the keys' after it.
  EXPECT_EQ(trace,
            "Searching based on s3 (pos = 1000.5):\n"
            "snpID\ts3\nseq\tNA\npos\t1000\nallele1\t0\nallele2\t0\nmaf\t0.0000\ngeno\t0\t\n"
            "Lower bound for s3 (lower.pos = 850):\n"
            "snpID\ts3\nseq\tNA\npos\t1000\nallele1\t2\nallele2\t1\nmaf\t0.2500\n"
            "geno\t2\t 12 22\n"
            "Upper bound for s3 (upper.pos = 1100):\n"
            "snpID\ts4\nseq\tNA\npos\t1100\nallele1\t0\nallele2\t0\nmaf\t0.0000\ngeno\t0\t\n");
  EXPECT_EQ(range.first - panel.snp.begin(), 1);
  EXPECT_EQ(range.second - panel.snp.begin(), 2);
}

// The search returns false in all three cases, and the trace shows which end was met. The upper
// bound reports only the beginning: when it is the panel's end, as with the SNP at 5 and the key
// at 11, its heading stands alone. An empty panel's end is also its beginning, so there the
// message appears without a dump.
TEST(WindowSearch, VerboseTraceNamesBothPanelEnds) {
  const struct {
    const char* reason;
    std::vector<SnpRow> snps;
    double queryPos;
    std::string boundsTrace;  // after the query's own dump
  } cases[] = {
      {"empty panel: both ends reached", {}, 10,
       "Lower bound for q (lower.pos = 9):\nHave reached the end.\n"
       "Upper bound for q (upper.pos = 11):\nHave reached the beginning.\n"},
      {"window before the panel: the first SNP is dumped, then the beginning",
       {{"NA", 50, "a"}}, 10,
       "Lower bound for q (lower.pos = 9):\n"
       "snpID\ta\nseq\tNA\npos\t50\nallele1\t0\nallele2\t0\nmaf\t0.0000\ngeno\t0\t\n"
       "Upper bound for q (upper.pos = 11):\n"
       "snpID\ta\nseq\tNA\npos\t50\nallele1\t0\nallele2\t0\nmaf\t0.0000\ngeno\t0\t\n"
       "Have reached the beginning.\n"},
      {"window after the panel: the end, and no SNP above", {{"NA", 5, "a"}}, 10,
       "Lower bound for q (lower.pos = 9):\nHave reached the end.\n"
       "Upper bound for q (upper.pos = 11):\n"},
  };
  // Shared by all cases, as the query is written before either bound is looked up.
  const std::string queryDump =
      "Searching based on q (pos = 10):\n"
      "snpID\tq\nseq\tNA\npos\t10\nallele1\t0\nallele2\t0\nmaf\t0.0000\ngeno\t0\t\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const CSnpPanel panel = PanelOf(c.snps);
    SnpRange range;
    std::string trace;
    {
      // The text is read while the capture is still in scope, then compared after it has ended.
      CoutCapture capture;
      EXPECT_FALSE(panel.GetSNPsNearTo(CSnpData("q", "NA", c.queryPos), 1, 1, range, true));
      trace = capture.Text();
    }
    EXPECT_EQ(trace, queryDump + c.boundsTrace);
  }
}

TEST(WindowSearch, QuietSearchWritesNothingAndLeavesQueryAndPanelAlone) {
  CSnpPanel panel = PanelOf({{"NA", 1, "a"}, {"NA", 2, "b"}});
  // Three genotypes give the query a size that can be checked after the search, along with its
  // position.
  CSnpData query("q", "NA", 1.5, 3);
  SnpRange range;
  std::string trace;
  {
    CoutCapture capture;
    // Leaves out the verbose argument, so this also pins silence as the default. The window runs
    // from 0.5 to 2.5 and covers both SNPs.
    EXPECT_TRUE(panel.GetSNPsNearTo(query, 1.0, range));
    trace = capture.Text();
  }
  EXPECT_EQ(trace, "");
  EXPECT_EQ(query.pos, 1.5);
  EXPECT_EQ(query.geno.size(), 3u);
  EXPECT_EQ(panel.snp.size(), 2u);
}
