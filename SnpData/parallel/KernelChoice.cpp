#include "SnpData/parallel/KernelChoice.h"

#include "SnpData/ld/PackedGenotypes.h"

namespace orvsnp {

namespace {

const char* TallyKernelName(TallyKernel kernel) {
  switch (kernel) {
    case TallyKernel::Avx2: return "avx2";
    case TallyKernel::Popcnt: return "popcnt";
    case TallyKernel::Portable: break;
  }
  return "baseline";
}

}  // namespace

std::string KernelNames() {
  return std::string("tallies: ") + TallyKernelName(FastestTallyKernel());
}

}  // namespace orvsnp
