// The populations of a sharded conversion: from --population NAME=FILE lists
// or from the columns of a sample-to-population table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"

namespace tagconvert {

struct PopulationSamples {
  std::string name;
  std::vector<std::string> samples;  // in output order
  std::string source;                // the file that lists them
};

struct PopulationNotes {
  std::size_t tableSamplesNotInInput = 0;    // table rows of samples the input lacks
  std::vector<std::string> emptyPopulations;  // table populations without such a sample
};

// The populations in command-line order, or in the table's first-seen
// order. A table is read as: a header line (a leading '#' dropped), then one
// row per sample, white-space separated, the sample in the first column;
// rows of samples that are not in `headerNames` are left out and counted,
// and so are the populations left without samples. Fails, naming the file
// and line, on a short row, a sample given twice, a population value that
// cannot be a file name, a column that is not in the header; and when no
// population keeps a sample.
std::vector<PopulationSamples> ReadPopulations(const ConvertOptions& options,
                                               const std::vector<std::string>& headerNames,
                                               PopulationNotes& notes);

}  // namespace tagconvert
