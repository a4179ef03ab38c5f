#include "tagreach/TagReach.h"

void BatchProcess(PanelFilePairs, PanelFilePairs, std::vector<std::string>, orvsnp::opt2&, const int&) {
  throw orvsnp::CFailure("The pairwise batch run is not available yet.");
}
