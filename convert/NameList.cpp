/*
 * Reads whitespace-separated names from a small text file and checks such a list for repeats, each
 * failure thrown as an exception that names the path.
 */
#include "convert/NameList.h"

#include <fstream>
#include <set>

#include "SnpData/SnpData.h"

namespace tagconvert {

std::vector<std::string> ReadNameList(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw orvsnp::CFailure("cannot read " + path);
  std::vector<std::string> names;
  std::string name;
  while (in >> name) names.push_back(name);
  // The loop also ends at a normal end of file; bad() singles out a read error.
  if (in.bad()) throw orvsnp::CFailure("cannot read " + path);
  return names;
}

void RequireDistinctNames(const std::vector<std::string>& names, const std::string& what,
                          const std::string& path) {
  std::set<std::string> seen;
  for (const std::string& name : names)
    if (!seen.insert(name).second)
      throw orvsnp::CFailure(what + " " + name + " stands twice in " + path);
}

}  // namespace tagconvert
