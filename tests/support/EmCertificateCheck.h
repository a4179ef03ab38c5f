// The check of the EM's certificate against the plain EM, shared by the
// unit test and the long check in bench/: on every tally set the band holds
// the plain EM's last coupling share, the range holds its r2, and a decided
// r2 has the plain r2's 4-decimal text and distribution bin.
#pragma once

#include <cstdio>
#include <string>

#include "SnpData/ld/EmCertificate.h"
#include "SnpData/ld/EmSteps.h"
#include "SnpData/output/DistributionBins.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/SnpData.h"

namespace emcheck {

// The plain EM's r2 (EstimateRsqPlain's very steps), its last coupling
// share and its number of passes.
struct PlainEnd {
  double rsq = 0;
  double share = 0;
  int passes = 0;
};

inline PlainEnd RunPlainEm(const orvsnp::CPairTallies& t) {
  using namespace orvsnp::em;
  PlainEnd end;
  const double nChrom = ChromosomesOf(t);
  if (IsDegenerate(t)) return end;
  if (t.nDH == 0) {
    end.rsq = RsqOf(DirectFrequencies(t, nChrom));
    return end;
  }
  EmState s = StartEm(t, nChrom);
  double previous = START_LOG_LIKELIHOOD;
  for (int pass = 0;;) {
    end.share = s.coupling / (s.coupling + s.repulsion) * t.nDH;
    EmPass(t, nChrom, s);
    end.passes = pass + 1;
    const double logLikelihood = LogLikelihood(t, ArgumentsOf(s));
    if (pass > 0 && logLikelihood - previous < CONVERGENCE_GAIN) break;
    previous = logLikelihood;
    pass += 1;
    if (pass > MAX_EM_PASSES - 1) break;
  }
  end.rsq = RsqOf(s);
  return end;
}

// The two things the two-panel run writes of an r2.
inline std::string TextOf(double rsq) {
  std::string text;
  orvsnp::AppendFixed(text, rsq, 4);
  return text;
}

inline int BinOfRsq(double rsq) {
  static const orvsnp::vPairDouble edges = [] {
    orvsnp::vPairDouble table;
    for (int i = 0; i < 100; ++i) table.emplace_back(i * 0.01, 0.0);
    return table;
  }();
  return orvsnp::HighestBinBelowPlain(edges, rsq);
}

const int OUTCOME_COUNT = 6;

inline const char* OutcomeName(int outcome) {
  static const char* const names[OUTCOME_COUNT] = {"decided",     "too large",    "no root",
                                                   "not contracting", "text boundary", "bin boundary"};
  return names[outcome];
}

struct CertificateCounts {
  long ems = 0;
  long outcomes[OUTCOME_COUNT] = {};
  long passes = 0;         // of the plain EMs
  long failures = 0;       // band or range missed, or a decided text or bin differs
  std::string firstFailure;

  void Add(const CertificateCounts& other) {
    ems += other.ems;
    for (int k = 0; k < OUTCOME_COUNT; ++k) outcomes[k] += other.outcomes[k];
    passes += other.passes;
    failures += other.failures;
    if (firstFailure.empty()) firstFailure = other.firstFailure;
  }
};

// Checks the certificate of t against the plain EM, and tableRsq (what the
// two-panel run's estimate gave for t) against the plain r2's text and bin.
inline void CheckCertificate(const orvsnp::CPairTallies& t, double tableRsq, CertificateCounts& counts) {
  using namespace orvsnp::em;
  const PlainEnd plain = RunPlainEm(t);
  std::string failure;
  if (TextOf(tableRsq) != TextOf(plain.rsq) || BinOfRsq(tableRsq) != BinOfRsq(plain.rsq))
    failure = "text or bin differs";
  if (!IsDegenerate(t) && t.nDH > 0) {
    ++counts.ems;
    counts.passes += plain.passes;
    const EmCertificate c = CertifyEm(t);
    ++counts.outcomes[static_cast<int>(c.outcome)];
    const bool banded = c.outcome == CertificateOutcome::Decided || c.outcome == CertificateOutcome::TextBoundary ||
                        c.outcome == CertificateOutcome::BinBoundary;
    if (banded && !(c.bandLo <= plain.share && plain.share <= c.bandHi)) failure += " share outside the band";
    if (banded && !(c.rsqLo <= plain.rsq && plain.rsq <= c.rsqHi)) failure += " r2 outside the range";
  }
  if (failure.empty()) return;
  if (++counts.failures == 1) {
    char line[400];
    std::snprintf(line, sizeof line, "tallies %d %d %d %d %d: %s (plain r2 %.17g, share %.17g, %d passes; table r2 %.17g)",
                  t.h11, t.h12, t.h21, t.h22, t.nDH, failure.c_str(), plain.rsq, plain.share, plain.passes,
                  tableRsq);
    counts.firstFailure = line;
  }
}

}  // namespace emcheck
