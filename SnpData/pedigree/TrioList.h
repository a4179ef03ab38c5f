// The trios of a panel as a list, for phasing many single SNP records with
// one walk of the sample map: PhaseTriosWith(panel, TriosOf(panel), record)
// does what panel.PhaseTrios(record) does.
#pragma once

#include <cstddef>
#include <vector>

#include "SnpData/SnpData.h"

namespace orvsnp {

// Genotype positions of one trio.
struct TrioPositions {
  std::size_t child;
  std::size_t father;
  std::size_t mother;
};

// Every sample with both parents in the panel, in sample-map order.
std::vector<TrioPositions> TriosOf(const CSnpPanel& panel);

// Phases the trios, in list order, at a SNP record indexed like the panel's
// own SNPs. Nothing is allocated; the panel is only read.
void PhaseTriosWith(CSnpPanel& panel, const std::vector<TrioPositions>& trios, CSnpData& snpRecord);

}  // namespace orvsnp
