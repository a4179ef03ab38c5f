// The one writer of a pair line, shared by the two-panel pair table, the
// pairwise result lists and the full tables: "ID1\tPOS1\tID2\tPOS2\tR2\n",
// positions in fixed notation with 0 decimals and r2 with 4.
#pragma once

#include <string>

#include "SnpData/output/ReportFile.h"

namespace orvsnp {

inline void AppendPairLine(std::string& text, const std::string& id1, double pos1,
                           const std::string& id2, double pos2, double r2) {
  text.append(id1).push_back('\t');
  AppendFixed(text, pos1, 0);
  text.append(1, '\t').append(id2).push_back('\t');
  AppendFixed(text, pos2, 0);
  text.push_back('\t');
  AppendFixed(text, r2, 4);
  text.push_back('\n');
}

}  // namespace orvsnp
