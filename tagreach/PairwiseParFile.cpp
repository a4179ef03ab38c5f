#include "tagreach/TagReach.h"

bool ReadParFile(const char*, PanelFilePairs&, PanelFilePairs&, std::vector<std::string>&, orvsnp::opt2&) {
  throw orvsnp::CFailure("The pairwise batch run is not available yet.");
}
