/*
 * Chooses the samples to write and fills in their pedigree columns. Both forms of BuildSampleSheet
 * lead to BuildSheet, which picks the samples, gives them default ids, and then applies the .fam
 * file and the trio list, if given. That order matters: the trio list replaces the family and
 * parent ids a .fam file has set, but leaves sex, phenotype and individual id alone. Both steps
 * find samples by their name in the input and count what they could not match in the sheet's
 * notes. Malformed or ambiguous input throws.
 */
#include "convert/SampleSheet.h"

#include <cctype>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include "SnpData/SnpData.h"
#include "convert/NameList.h"

namespace tagconvert {

namespace {

struct FamLine {
  std::vector<std::string> columns;  // family, individual, father, mother, sex, phenotype
  // Set once a sample has matched the line; lines still unmarked at the end are counted as unused.
  bool used = false;
};

// The lines of a text file split into white-space separated words; blank
// lines give no entry. `lineNumbers` receives the 1-based number of each.
std::vector<std::vector<std::string>> ReadWordLines(const std::string& path,
                                                    std::vector<int>& lineNumbers) {
  std::ifstream in(path);
  if (!in) throw orvsnp::CFailure("cannot read " + path);
  std::vector<std::vector<std::string>> lines;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    std::istringstream words(text);
    std::vector<std::string> line;
    std::string word;
    while (words >> word) line.push_back(word);
    if (line.empty()) continue;
    lines.push_back(line);
    lineNumbers.push_back(number);
  }
  if (in.bad()) throw orvsnp::CFailure("cannot read " + path);
  return lines;
}

bool HoldsWhiteSpace(const std::string& text) {
  // The cast matters for bytes above 127: isspace is undefined for negative values, which a plain
  // char may hold.
  for (char c : text)
    if (std::isspace(static_cast<unsigned char>(c))) return true;
  return false;
}

// A .fam sex or phenotype value as the single character the linkage reader
// takes; longer values (PLINK's missing phenotype -9, quantitative traits)
// become 0.
char SingleCharacter(const std::string& value, PedigreeNotes& notes) {
  // "2" stays '2', while "-9" becomes '0' and is counted. The count is per value, so one sample
  // can add two. Words from ReadWordLines are not empty, so a longer value is the only other case.
  if (value.size() == 1) return value[0];
  ++notes.longValuesShortened;
  return '0';
}

// The samples `names` of listPath, or every sample of the header when
// `names` is null.
std::vector<OutputSample> PickSamples(const std::vector<std::string>& headerNames,
                                      const std::vector<std::string>* names,
                                      const std::string& listPath,
                                      const ConvertOptions& options) {
  std::map<std::string, int> columnOf;
  for (std::size_t i = 0; i < headerNames.size(); ++i)
    columnOf.emplace(headerNames[i], static_cast<int>(i));
  std::vector<OutputSample> samples;
  if (names == nullptr) {
    for (std::size_t i = 0; i < headerNames.size(); ++i)
      samples.push_back({static_cast<int>(i), headerNames[i], i, {}});
    return samples;
  }
  RequireDistinctNames(*names, "sample", listPath);
  for (const std::string& name : *names) {
    auto found = columnOf.find(name);
    if (found == columnOf.end())
      throw orvsnp::CFailure("sample " + name + " of " + listPath + " is not in " +
                             options.input);
    // The slot is the index the new entry is about to take. With the header A, B, C and the list
    // C, A, the columns are 2 and 0 and the slots 0 and 1.
    samples.push_back({found->second, name, samples.size(), {}});
  }
  return samples;
}

// Indexes the .fam lines by name first and then looks up each sample. A match overwrites all six
// columns; a sample without one keeps the defaults from BuildSheet.
void ApplyFamFile(const std::string& path, std::vector<OutputSample>& samples,
                  PedigreeNotes& notes) {
  std::vector<int> lineNumbers;
  const std::vector<std::vector<std::string>> words = ReadWordLines(path, lineNumbers);
  std::vector<FamLine> lines;
  // Two lines may share a key, such as the same individual id in two families. That is an error
  // only if an output sample has this name, so duplicates are kept here and judged at the lookup.
  std::multimap<std::string, std::size_t> lineOfName;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].size() != 6)
      orvsnp::FailAt(path, lineNumbers[i],
                     "expected six columns (family, individual, father, mother, sex, phenotype)");
    lines.push_back({words[i], false});
    lineOfName.emplace(words[i][1], i);
    // A line starting "F1 S1" can be found as "S1" and as "F1_S1".
    const std::string pasted = words[i][0] + "_" + words[i][1];
    if (pasted != words[i][1]) lineOfName.emplace(pasted, i);
  }
  for (OutputSample& sample : samples) {
    auto range = lineOfName.equal_range(sample.name);
    std::vector<std::size_t> matches;
    for (auto it = range.first; it != range.second; ++it)
      if (matches.empty() || matches.back() != it->second) matches.push_back(it->second);
    // Sample "A_B" is ambiguous, for example, if one line has the individual id "A_B" and another
    // has family "A" and individual "B".
    if (matches.size() > 1)
      throw orvsnp::CFailure("sample " + sample.name + " matches more than one line of " + path);
    if (matches.empty()) {
      ++notes.samplesWithoutFamLine;
      continue;
    }
    FamLine& line = lines[matches.front()];
    line.used = true;
    PedigreeColumns& pedigree = sample.pedigree;
    pedigree.familyID = line.columns[0];
    pedigree.individualID = line.columns[1];
    pedigree.fatherID = line.columns[2];
    pedigree.motherID = line.columns[3];
    pedigree.sex = SingleCharacter(line.columns[4], notes);
    pedigree.phenotype = SingleCharacter(line.columns[5], notes);
  }
  for (const FamLine& line : lines)
    if (!line.used) ++notes.famLinesUnused;
}

// Finds the representative of i's family; a root is its own parent. Each step also points i at its
// grandparent, which shortens later walks: in the chain 3, 2, 1, 0 a search from 3 goes to 1 and
// then to 0.
std::size_t FindRoot(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// Groups samples into families by union-find: each starts alone, and each trio joins its child to
// those parents that are output samples. Trios that share a member thus end up in one family.
void ApplyTrioList(const std::string& path, std::vector<OutputSample>& samples,
                   PedigreeNotes& notes) {
  std::vector<int> lineNumbers;
  const std::vector<std::vector<std::string>> words = ReadWordLines(path, lineNumbers);
  std::map<std::string, std::size_t> indexOf;
  for (std::size_t i = 0; i < samples.size(); ++i) indexOf.emplace(samples[i].name, i);
  std::vector<std::size_t> family(samples.size());
  std::iota(family.begin(), family.end(), 0);
  std::vector<bool> isChild(samples.size(), false);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::vector<std::string>& line = words[i];
    if (line.front()[0] == '#') continue;
    if (line.size() != 3)
      orvsnp::FailAt(path, lineNumbers[i], "expected three names (child, father, mother)");
    auto child = indexOf.find(line[0]);
    // The whole line is passed over, so two parents are not joined through a child that is not
    // written.
    if (child == indexOf.end()) {
      ++notes.triosWithoutChild;
      continue;
    }
    if (isChild[child->second])
      throw orvsnp::CFailure("sample " + line[0] + " is a child in two lines of " + path);
    isChild[child->second] = true;
    OutputSample& sample = samples[child->second];
    // The parent names are kept even if the parents are not written; only the joining below needs
    // them among the samples.
    sample.pedigree.fatherID = line[1];
    sample.pedigree.motherID = line[2];
    for (int p = 1; p <= 2; ++p) {
      if (line[p] == "0") continue;
      auto parent = indexOf.find(line[p]);
      if (parent == indexOf.end()) {
        ++notes.parentsNotInOutput;
        continue;
      }
      // The roots are joined, not the samples, or members joined earlier would be left behind.
      // With samples K1, K2, Dad and the lines "K1 Dad 0" and "K2 Dad 0", Dad's root becomes K1
      // and then K1's root becomes K2, so all three share a root.
      family[FindRoot(family, parent->second)] = FindRoot(family, child->second);
    }
  }
  std::map<std::size_t, std::string> familyName;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // emplace keeps an existing entry, so the first member in output order names the family,
    // whichever sample is the root: K1 in the example above. This also resets the family id of
    // samples that are in no trio.
    auto named = familyName.emplace(FindRoot(family, i), samples[i].name).first;
    samples[i].pedigree.familyID = named->second;
  }
}

}  // namespace

namespace {

SampleSheet BuildSheet(const std::vector<std::string>& headerNames,
                       const std::vector<std::string>* names, const std::string& listPath,
                       const ConvertOptions& options, bool linkageOrBroad) {
  SampleSheet sheet;
  sheet.samples = PickSamples(headerNames, names, listPath, options);
  for (OutputSample& sample : sheet.samples)
    sample.pedigree.familyID = sample.pedigree.individualID = sample.name;
  if (!options.famFile.empty()) ApplyFamFile(options.famFile, sheet.samples, sheet.notes);
  if (!options.trioList.empty()) ApplyTrioList(options.trioList, sheet.samples, sheet.notes);
  // Checked last, when the ids are final. Parent ids need no test, as they are "0" or words
  // already split at white space.
  if (linkageOrBroad)
    for (const OutputSample& sample : sheet.samples)
      if (HoldsWhiteSpace(sample.pedigree.familyID) ||
          HoldsWhiteSpace(sample.pedigree.individualID))
        throw orvsnp::CFailure("sample name '" + sample.name +
                               "' holds white space, which .ped and Broad files cannot hold");
  return sheet;
}

}  // namespace

SampleSheet BuildSampleSheet(const std::vector<std::string>& headerNames,
                             const ConvertOptions& options, bool linkageOrBroad) {
  // A null list means every sample; an empty vector would pick none.
  if (options.sampleList.empty())
    return BuildSheet(headerNames, nullptr, "", options, linkageOrBroad);
  const std::vector<std::string> names = ReadNameList(options.sampleList);
  return BuildSheet(headerNames, &names, options.sampleList, options, linkageOrBroad);
}

SampleSheet BuildSampleSheet(const std::vector<std::string>& headerNames,
                             const std::vector<std::string>& names, const std::string& listPath,
                             const ConvertOptions& options, bool linkageOrBroad) {
  return BuildSheet(headerNames, &names, listPath, options, linkageOrBroad);
}

}  // namespace tagconvert
