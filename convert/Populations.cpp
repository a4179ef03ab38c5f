/*
 * Turns the user's choice of populations into lists of samples, taken either from one table with a
 * row per sample or from one list file per population. ReadPopulations chooses the source. For a
 * table, ReadTable resolves the population column once, at the header line, and then groups the
 * rows below it in the order in which populations first appear. The table is matched against the
 * input's sample names as it is read, while list files are passed on unmatched. Bad input ends in
 * an exception, so a caller never gets a partial result.
 */
#include "convert/Populations.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "SnpData/RunSupport.h"
#include "convert/NameList.h"

namespace tagconvert {

namespace {

// A carriage return counts as white space here, so lines ending in CRLF leave no stray character
// in the last word.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The 0-based index of `column` in the header: a header name, else a
// 1-based number.
std::size_t ColumnIndex(const std::string& path, const std::vector<std::string>& header,
                        const std::string& column) {
  // Names are tried before numbers, so a column headed "3" is found by that name wherever it
  // stands.
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == column) return i;
  // Five digits at most keep the value far within the range of long, and allowing digits only
  // rules out signs.
  bool number = !column.empty() && column.size() < 6;
  for (char c : column) number = number && c >= '0' && c <= '9';
  if (number) {
    const long index = std::strtol(column.c_str(), nullptr, 10);
    // With a header of four columns, "3" gives index 2, while "0" and "5" fall through to the
    // error at the end.
    if (index >= 2 && static_cast<std::size_t>(index) <= header.size())
      return static_cast<std::size_t>(index - 1);
    if (index == 1)
      throw orvsnp::CFailure("--population-column 1 is the sample column of " + path +
                             ": name the population column");
  }
  std::string names;
  for (const std::string& name : header) names += (names.empty() ? "" : ", ") + name;
  throw orvsnp::CFailure("--population-column " + column + " is not a column of " + path +
                         " (its header: " + names + "; or give a number from 2 to " +
                         std::to_string(header.size()) + ")");
}

std::vector<PopulationSamples> ReadTable(const ConvertOptions& options,
                                         const std::vector<std::string>& headerNames,
                                         PopulationNotes& notes) {
  const std::string& path = options.populationTable;
  std::ifstream in(path);
  if (!in) throw orvsnp::CFailure("cannot read " + path);
  const std::set<std::string> inInput(headerNames.begin(), headerNames.end());
  std::vector<PopulationSamples> populations;
  // Maps a population's name to its index in populations; the vector keeps the first-seen order,
  // which the sorted map would lose.
  std::map<std::string, std::size_t> indexOf;
  std::set<std::string> seen;
  std::vector<std::string> header;
  std::size_t column = 0;
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    if (header.empty()) {
      if (words[0][0] == '#') words[0].erase(0, 1);
      // "#sample pop" and "# sample pop" both give the header "sample", "pop": in the second the
      // '#' is a word of its own, empty by now.
      if (words[0].empty()) words.erase(words.begin());
      header = words;
      if (header.size() < 2)
        orvsnp::FailAt(path, number,
                       "expected a header line of two or more columns (sample, population, "
                       "...)");
      column = ColumnIndex(path, header, options.populationColumn);
      continue;
    }
    if (words.size() <= column)
      orvsnp::FailAt(path, number,
                     "expected " + std::to_string(column + 1) +
                         " or more columns (sample first, population in column " +
                         header[column] + ")");
    const std::string& sample = words[0];
    const std::string& population = words[column];
    // This comes before the test against the input, so a repeated sample fails even if the input
    // lacks it.
    if (!seen.insert(sample).second)
      orvsnp::FailAt(path, number, "sample " + sample + " stands twice in the table");
    if (!IsPanelName(population))
      orvsnp::FailAt(path, number,
                     "population " + population +
                         " cannot be part of a file name (letters, digits, '_', '-' and '.', "
                         "not starting with '.' or '-')");
    auto found = indexOf.find(population);
    // The population is entered before its sample is looked up in the input. One whose samples are
    // all absent therefore still exists, and the loop after reading can report it as empty.
    if (found == indexOf.end()) {
      found = indexOf.emplace(population, populations.size()).first;
      populations.push_back({population, {}, path});
    }
    if (inInput.count(sample) == 0) {
      ++notes.tableSamplesNotInInput;
      continue;
    }
    populations[found->second].samples.push_back(sample);
  }
  // getline stops in the same way at the end of the file and on a read error; without this test a
  // table read in part would pass for a whole one.
  if (in.bad()) throw orvsnp::CFailure("cannot read " + path);
  if (header.empty()) throw orvsnp::CFailure(path + " holds no header line and no sample");
  std::vector<PopulationSamples> kept;
  for (PopulationSamples& population : populations) {
    if (population.samples.empty())
      notes.emptyPopulations.push_back(population.name);
    else
      kept.push_back(std::move(population));
  }
  if (kept.empty())
    throw orvsnp::CFailure("no sample of " + path + " is in " + options.input +
                           (populations.empty() ? " (the table lists no sample)" : ""));
  return kept;
}

}  // namespace

std::vector<PopulationSamples> ReadPopulations(const ConvertOptions& options,
                                               const std::vector<std::string>& headerNames,
                                               PopulationNotes& notes) {
  // A table wins over populations given as lists.
  if (!options.populationTable.empty()) return ReadTable(options, headerNames, notes);
  std::vector<PopulationSamples> populations;
  for (const NamedFile& population : options.populations) {
    // Neither headerNames nor notes is used on this path. A listed name that the input lacks
    // passes here and fails in PickSamples when a sample sheet is built from the list.
    std::vector<std::string> names = ReadNameList(population.path);
    if (names.empty()) throw orvsnp::CFailure(population.path + " names no sample");
    populations.push_back({population.name, std::move(names), population.path});
  }
  return populations;
}

}  // namespace tagconvert
