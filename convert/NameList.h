// Lists of names read from small text files: samples, SNPs, Broad targets and
// predictors.
#pragma once

#include <string>
#include <vector>

namespace tagconvert {

// The names of a file, separated by any white space, in file order.
// Fails with "cannot read " + path when the file cannot be opened.
std::vector<std::string> ReadNameList(const std::string& path);

// Fails when a name stands twice in the list read from path; `what` names
// the kind of name in the message ("sample", "SNP").
void RequireDistinctNames(const std::vector<std::string>& names, const std::string& what,
                          const std::string& path);

}  // namespace tagconvert
