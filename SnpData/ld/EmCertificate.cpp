// The certificate of one EM: the one-lane case of certificate::Certify.
#include "SnpData/ld/EmCertificate.h"

namespace orvsnp {
namespace em {

EmCertificate CertifyEm(const CPairTallies& t) {
  EmCertificate out;
  if (!(ChromosomesOf(t) <= CERTIFIED_MAX_CHROMOSOMES) || t.nDH < 1) {
    out.outcome = CertificateOutcome::TooLarge;
    return out;
  }
  certificate::Lanes<double> lane;
  certificate::Certify<double>(t.h11, t.h12, t.h21, t.h22, t.nDH, lane);
  out.outcome = static_cast<CertificateOutcome>(static_cast<int>(lane.outcome));
  // Without a fixed point and a rate there is no band.
  if (out.outcome == CertificateOutcome::NoRoot || out.outcome == CertificateOutcome::NotContracting) return out;
  out.fixedLo = lane.fixedLo;
  out.fixedHi = lane.fixedHi;
  out.bandLo = lane.bandLo;
  out.bandHi = lane.bandHi;
  out.rsqLo = lane.rsqLo;
  out.rsqHi = lane.rsqHi;
  out.rsq = lane.rsq;
  return out;
}

}  // namespace em
}  // namespace orvsnp
