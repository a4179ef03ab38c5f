// The samples to write and their six pedigree columns: which samples of the
// VCF/BCF file, in which order, with families, parents, sex and phenotype
// from a PLINK .fam file or a trio list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"

namespace tagconvert {

// The first six columns of a .ped line. Sex and phenotype are single
// characters because the linkage reader takes one character for each.
struct PedigreeColumns {
  std::string familyID;
  std::string individualID;
  std::string fatherID = "0";
  std::string motherID = "0";
  char sex = '0';
  char phenotype = '0';
};

struct OutputSample {
  int column = 0;     // the sample's position in the VCF/BCF header
  std::string name;   // its name there
  std::size_t slot = 0;  // where its call stands in SiteCalls::calls
  PedigreeColumns pedigree;
};

// What the pedigree source did not cover, for the report.
struct PedigreeNotes {
  std::size_t samplesWithoutFamLine = 0;   // written as their own family, parents 0
  std::size_t famLinesUnused = 0;          // .fam lines of no output sample
  std::size_t longValuesShortened = 0;     // sex or phenotype of several characters, written 0
  std::size_t triosWithoutChild = 0;       // trio lines whose child is no output sample
  std::size_t parentsNotInOutput = 0;      // parent names of trio lines that are no output sample
};

struct SampleSheet {
  std::vector<OutputSample> samples;  // in output order
  PedigreeNotes notes;
};

// Picks the output samples among the header's sample names (all in header
// order, or those of options.sampleList in list order) and fills their
// pedigree columns. Without a pedigree source every sample is its own family
// (family and individual id are the sample name), without parents, with sex
// and phenotype 0.
//
// Matching a .fam line: the sample name equals the line's individual id or
// "family_individual" (PLINK's default when it writes a VCF). With a trio
// list, samples joined by trios share one family, named after its first
// member in output order.
//
// Fails on a listed sample that is not in the file, a name listed twice, a
// sample matched by two .fam lines, a malformed .fam or trio line, a child in
// two trio lines, and (when linkageOrBroad) a name holding white space.
SampleSheet BuildSampleSheet(const std::vector<std::string>& headerNames,
                             const ConvertOptions& options, bool linkageOrBroad);

// The same for one population: the samples `names` (read from listPath, in
// output order) instead of options.sampleList. Every slot is the sample's
// index in the sheet until the caller sets it.
SampleSheet BuildSampleSheet(const std::vector<std::string>& headerNames,
                             const std::vector<std::string>& names, const std::string& listPath,
                             const ConvertOptions& options, bool linkageOrBroad);

}  // namespace tagconvert
