// The two-panel run's r2: decided from the certificate where it gives one
// text and one bin, the exact batch EM for every other tally set.
#include "SnpData/ld/CertifiedEm.h"

#include <vector>

#include "SnpData/ld/EmCertificate.h"
#include "SnpData/ld/EmSteps.h"

namespace orvsnp {

std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out) {
  using namespace em;
  std::vector<CPairTallies> open;
  std::vector<std::size_t> openAt;
  std::size_t decided = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const CPairTallies& t = tallies[i];
    if (IsDegenerate(t)) {
      out[i] = 0;
      continue;
    }
    if (t.nDH == 0) {
      out[i] = RsqOf(DirectFrequencies(t, ChromosomesOf(t)));
      continue;
    }
    const EmCertificate certificate = CertifyEm(t);
    if (certificate.outcome == CertificateOutcome::Decided) {
      out[i] = certificate.rsq;
      ++decided;
      continue;
    }
    open.push_back(t);
    openAt.push_back(i);
  }
  std::vector<double> exact(open.size());
  EstimateRsqBatch(open.data(), open.size(), exact.data());
  for (std::size_t k = 0; k < open.size(); ++k) out[openAt[k]] = exact[k];
  return decided;
}

}  // namespace orvsnp
