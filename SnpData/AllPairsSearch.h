// The all-pairs search with its records handed over as they are found, for
// a caller that writes them away instead of holding them all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "SnpData.h"

namespace orvsnp {

// The search of AllPairwiseLDBetweenPanels: hands the records of the compared
// pairs to takePairs a chunk at a time, in search order (takePairs may move
// them away). A failure at a pair comes after the chunk holding the pairs
// before it was handed over.
void SearchAllPairs(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                    bool freePass, const std::function<void(std::vector<CSnpPair>&)>& takePairs);

// The same, with prepare called on each chunk's records where they were
// found (on any thread, for different chunks at once) before takePairs gets
// them with the text prepare made of them: the place to format lines.
void SearchAllPairs(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                    bool freePass,
                    const std::function<void(const std::vector<CSnpPair>&, std::string&)>& prepare,
                    const std::function<void(std::vector<CSnpPair>&, const std::string&)>& takePairs);

}  // namespace orvsnp
