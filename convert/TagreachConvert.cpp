// tagreach-convert: turns the biallelic SNPs of a VCF or BCF file into the
// panels of tagreach's three run modes and reports what it skipped and why.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "convert/ConvertOptions.h"
#include "convert/NameList.h"
#include "convert/PanelWriters.h"
#include "convert/SampleSheet.h"
#include "convert/VcfInput.h"

namespace tagconvert {

namespace {

const char PROGRAM[] = "tagreach-convert";

// "1 record", "2 records".
std::string Counted(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A list file given on the command line; an empty one would select nothing.
std::vector<std::string> ReadListOption(const std::string& path, const std::string& what) {
  if (path.empty()) return {};
  std::vector<std::string> names = ReadNameList(path);
  if (names.empty()) throw orvsnp::CFailure(path + " names no " + what);
  return names;
}

void AddItem(std::string& line, std::size_t count, const std::string& one,
             const std::string& many) {
  if (count == 0) return;
  if (!line.empty()) line += ", ";
  line += Counted(count, one, many);
}

void ReportReading(const ConvertOptions& options, const SiteTable& table,
                   std::size_t sampleCount) {
  const ReadCounts& counts = table.counts;
  std::cout << "Records read: " << counts.records << "\n";
  std::cout << "Kept: " << Counted(table.sites.size(), "biallelic SNP", "biallelic SNPs");
  if (!table.chromosome.empty()) std::cout << " on chromosome " << table.chromosome;
  std::cout << ", " << Counted(sampleCount, "sample", "samples") << "\n";
  struct Reason {
    std::size_t count;
    const char* text;
  };
  const Reason reasons[] = {
      {counts.notListed, "not in the SNP list"},
      {counts.noAlt, "no alternate allele"},
      {counts.multiAllelic, "multi-allelic"},
      {counts.notSnp, "not a single-base A/C/G/T substitution (indel, symbolic or N allele)"},
      {counts.noGenotypes, "no GT field"},
  };
  for (const Reason& reason : reasons)
    if (reason.count > 0)
      std::cout << "Skipped, " << reason.text << ": "
                << Counted(reason.count, "record", "records") << "\n";
  if (table.listedNotFound > 0)
    std::cout << "Not found: " << Counted(table.listedNotFound, "name", "names") << " of "
              << options.snpList << "\n";
  std::string missing;
  AddItem(missing, counts.noCalls, "no-call", "no-calls");
  AddItem(missing, counts.halfCalls, "call with one allele missing",
          "calls with one allele missing");
  AddItem(missing, counts.notDiploid, "haploid or polyploid call", "haploid or polyploid calls");
  if (!missing.empty()) std::cout << "Written as missing: " << missing << "\n";
}

void ReportPedigree(const ConvertOptions& options, const PedigreeNotes& notes) {
  if (!options.famFile.empty()) {
    const std::string& fam = options.famFile;
    if (notes.samplesWithoutFamLine > 0)
      std::cout << "Pedigree: " << Counted(notes.samplesWithoutFamLine, "sample", "samples")
                << " without a line in " << fam << ", written as own family without parents\n";
    if (notes.famLinesUnused > 0)
      std::cout << "Pedigree: " << Counted(notes.famLinesUnused, "line", "lines") << " of "
                << fam << " for no converted sample\n";
    if (notes.longValuesShortened > 0)
      std::cout << "Pedigree: "
                << Counted(notes.longValuesShortened, "sex or phenotype value",
                           "sex or phenotype values")
                << " longer than one character written as 0\n";
  }
  if (!options.trioList.empty()) {
    const std::string& trios = options.trioList;
    if (notes.triosWithoutChild > 0)
      std::cout << "Pedigree: " << Counted(notes.triosWithoutChild, "line", "lines") << " of "
                << trios << " with a child that is no converted sample, ignored\n";
    if (notes.parentsNotInOutput > 0)
      std::cout << "Pedigree: " << Counted(notes.parentsNotInOutput, "parent", "parents")
                << " named in " << trios << " not among the converted samples\n";
  }
}

void ReportPanel(const std::string& what, const std::string& first, const std::string& second,
                 const PanelCounts& counts) {
  std::cout << "Wrote " << first << " and " << second << ": "
            << Counted(counts.snps, "SNP", "SNPs");
  std::string leftOut;
  AddItem(leftOut, counts.leftOutUnphased, "SNP with unphased heterozygous calls",
          "SNPs with unphased heterozygous calls");
  AddItem(leftOut, counts.leftOutMissing, "SNP with missing alleles", "SNPs with missing alleles");
  if (!leftOut.empty()) std::cout << "; left out " << leftOut;
  std::cout << "\n";
  if (counts.snps == 0)
    std::cerr << PROGRAM << ": warning: the " << what << " panel holds no SNP, tagreach cannot"
              << " read it\n";
}

int Convert(const ConvertOptions& options) {
  const std::vector<std::string> snpList = ReadListOption(options.snpList, "SNP");
  const std::vector<std::string> targets = ReadListOption(options.targetList, "SNP");
  const std::vector<std::string> predictors = ReadListOption(options.predictorList, "SNP");
  if (!options.sampleList.empty()) ReadListOption(options.sampleList, "sample");

  std::cout << "Reading " << options.input;
  if (!options.region.empty()) std::cout << ", region " << options.region;
  std::cout << "\n";
  CVcfInput input(options.input, options.region);
  if (input.ReadsWholeFile())
    std::cout << "No index for " << options.input << ": reading the whole file for the region\n";
  const SampleSheet sheet =
      BuildSampleSheet(input.SampleNames(), options, options.writeLinkage || options.writeBroad);
  std::vector<int> columns;
  for (const OutputSample& sample : sheet.samples) columns.push_back(sample.column);
  const SiteTable table = input.ReadSites(columns, snpList);

  ReportReading(options, table, sheet.samples.size());
  ReportPedigree(options, sheet.notes);
  const std::string& prefix = options.outPrefix;
  if (options.writeLinkage)
    ReportPanel("linkage", prefix + ".ped", prefix + ".info",
                WriteLinkagePanel(prefix, sheet, table.sites));
  if (options.writeBroad)
    ReportPanel("Broad", prefix + ".broad.haps", prefix + ".broad.snps",
                WriteBroadPanel(prefix, sheet, table.sites, targets, predictors));
  if (options.writeOxford)
    ReportPanel("Oxford", prefix + ".oxford.haps", prefix + ".oxford.snps",
                WriteOxfordPanel(prefix, sheet, table.sites));
  return 0;
}

}  // namespace

}  // namespace tagconvert

int main(int argc, char** argv) {
  using namespace tagconvert;
  const ParsedCommandLine parsed = ParseConvertArgs(argc, argv);
  if (!parsed.error.empty()) {
    std::cerr << PROGRAM << ": " << parsed.error << "\nTry '" << PROGRAM << " --help'.\n";
    return 1;
  }
  if (parsed.options.help) {
    std::cout << ConvertUsage();
    return 0;
  }
  try {
    return Convert(parsed.options);
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << PROGRAM << ": " << failure.what() << "\n";
    return 1;
  }
}
