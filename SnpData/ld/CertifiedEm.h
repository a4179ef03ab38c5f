// r2 for what the two-panel run writes of it: the 4-decimal text of the pair
// table and the bin of the distribution. Most EMs are decided by their
// certificate (EmCertificate.h) without running; the rest run exactly.
#pragma once

#include <cstddef>

#include "SnpData/SnpData.h"
#include "SnpData/cpu/KernelChoice.h"

namespace orvsnp {

// For every i below count, out[i] is a double whose 4-decimal fixed text and
// distribution bin (HighestBinBelow over the edges k * 0.01) are those of
// EstimateRsq(tallies[i], false); it is that r2 itself, bit for bit, for
// every tally set the certificate leaves open. Returns how many EMs the
// certificate decided. The second form uses the kernels of the level given
// (precondition: the CPU runs it).
std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out);
std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out,
                                KernelLevel level);

// What the certificate proves of r = EstimateRsq(t, false) for one tally
// set: lo <= r <= hi; where textKnown, `text` is a double whose 4-decimal
// fixed text is r's; where exact, lo = hi = text = r itself (a degenerate
// pair, or none of the unresolved double heterozygotes the EM is run for).
// Without a certificate, lo and hi are -inf and +inf.
//
// The range is the certificate's (EmCertificate.h, 8.): the exact r2 of every
// share of the band that holds the EM's last coupling share, widened for the
// EM's own evaluation of r2 from the frequencies of that share (its D within
// 16 u n^2 of the exact one, its denominator, square and division within
// 30 u), then widened here by ENCLOSURE_SLACK, far above the few roundings
// of those bounds and of the range's own arithmetic (below 1e-15 for r2 up
// to 1). The text is the one the certificate's text test proves for every
// double of its range widened by its grid slack.
struct RsqEnclosure {
  double lo, hi;
  double text;
  bool exact;
  bool textKnown;
};

const double ENCLOSURE_SLACK = 1e-12;

// out[i] for tallies[i], for every i below count; the second form with the
// kernels of the level given (precondition: the CPU runs it).
void EncloseRsq(const CPairTallies* tallies, std::size_t count, RsqEnclosure* out);
void EncloseRsq(const CPairTallies* tallies, std::size_t count, RsqEnclosure* out, KernelLevel level);

// The same without the certificate, cheaply, and with no text: the range of
// the r2 the EM computes from any share of [0, nDH], where every share it
// computes lies (EmCertificate.h, the last note), with the same widenings.
void EncloseRsqOverPath(const CPairTallies* tallies, std::size_t count, RsqEnclosure* out);

}  // namespace orvsnp
