// tagreach-convert: turns the biallelic SNPs of a VCF or BCF file into the
// panels of tagreach's three run modes and reports what it skipped and why.
#include <htslib/hts_log.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "SnpData/RunSupport.h"
#include "convert/ConvertOptions.h"
#include "convert/NameList.h"
#include "convert/PanelWriters.h"
#include "convert/SampleSheet.h"
#include "convert/SiteList.h"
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

// The site lists of --snps and --array, read before the VCF file.
struct SiteLists {
  std::unique_ptr<CSiteList> snps;
  std::unique_ptr<CSiteList> array;
};

void ReportReading(const SiteTable& table, const SiteLists& lists, const ContigRange* range,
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
      {counts.notOnArray, "outside the shard and not an array site"},
      {counts.noAlt, "no alternate allele"},
      {counts.multiAllelic, "multi-allelic"},
      {counts.notSnp, "not a single-base A/C/G/T substitution (indel, symbolic or N allele)"},
      {counts.noGenotypes, "no GT field"},
  };
  for (const Reason& reason : reasons)
    if (reason.count > 0)
      std::cout << "Skipped, " << reason.text << ": "
                << Counted(reason.count, "record", "records") << "\n";
  // Names of the array cannot be placed: most of them lie in other shards.
  const CSiteList* array = lists.array.get();
  if (array != nullptr && array->ListFormat() == CSiteList::Format::NAMES) array = nullptr;
  const CSiteList* snps = lists.snps.get();
  for (const CSiteList* list : {snps, array}) {
    if (list == nullptr) continue;
    const std::size_t notFound = list->NotFound(range);
    if (notFound > 0)
      std::cout << "Not found: " << list->Counted(notFound) << " of " << list->Path() << "\n";
  }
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
    orvsnp::Warn(std::string(PROGRAM) + ": warning: the " + what +
                 " panel holds no SNP, tagreach cannot read it");
}

// Why no SNP was kept, for the failure that ends such a run.
std::string NothingKept(const ConvertOptions& options, const SiteTable& table,
                        const SiteLists& lists) {
  const ReadCounts& counts = table.counts;
  const std::string& file = options.input;
  if (counts.records == 0) {
    if (options.region.empty() && options.shard.empty()) return file + " holds no record";
    std::string reason = "no record of " + file + " in " +
                         (options.shard.empty() ? "region " + options.region
                                                : "shard " + options.shard);
    if (!table.otherContigs.empty()) {
      reason += " (its records are on ";
      std::string names;
      for (const std::string& name : table.otherContigs)
        names += (names.empty() ? "" : ", ") + name;
      reason += names + ")";
    }
    return reason;
  }
  if (counts.notListed == counts.records) {
    std::string reason = "no record of " + file + " is in the SNP list " + options.snpList;
    if (lists.snps->ListFormat() == CSiteList::Format::NAMES)
      reason += " (read as SNP names: its first line is not CHROM POS)";
    return reason;
  }
  return "every record read was skipped (reasons above)";
}

// A shard: the reference SNPs of the shard and the array SNPs around it,
// as the two panels of one pair of a pairwise run.
void WriteShard(const ConvertOptions& options, const SampleSheet& sheet, const SiteTable& table) {
  std::vector<const SiteCalls*> reference;
  std::vector<const SiteCalls*> array;
  for (const SiteCalls& site : table.sites) {
    if (site.inShard) reference.push_back(&site);
    if (site.onArray) array.push_back(&site);
  }
  if (reference.empty())
    throw orvsnp::CFailure("shard " + options.shard +
                           " holds no kept SNP: tagreach cannot read an empty reference panel");
  if (array.empty())
    throw orvsnp::CFailure("no SNP of " + options.arraySites + " kept within " +
                           std::to_string(options.windowBp) + " bp of shard " + options.shard +
                           ": tagreach cannot read an empty test panel");
  const std::string refPrefix = options.outPrefix + ".ref";
  const std::string arrayPrefix = options.outPrefix + ".array";
  ReportPanel("reference", refPrefix + ".ped", refPrefix + ".info",
              WriteLinkagePanel(refPrefix, sheet, reference));
  ReportPanel("array", arrayPrefix + ".ped", arrayPrefix + ".info",
              WriteLinkagePanel(arrayPrefix, sheet, array));
}

int Convert(const ConvertOptions& options) {
  SiteLists lists;
  if (!options.snpList.empty()) lists.snps.reset(new CSiteList(options.snpList));
  if (!options.arraySites.empty()) lists.array.reset(new CSiteList(options.arraySites));
  const std::vector<std::string> targets = ReadListOption(options.targetList, "SNP");
  const std::vector<std::string> predictors = ReadListOption(options.predictorList, "SNP");
  if (!options.sampleList.empty()) ReadListOption(options.sampleList, "sample");

  // The stretch read: the region, or the shard widened by the window.
  const bool sharded = !options.shard.empty();
  ContigRange readRange = sharded ? options.shardRange : options.regionRange;
  if (sharded) {
    readRange.from = readRange.from > options.windowBp ? readRange.from - options.windowBp : 1;
    if (readRange.to != END_OF_CONTIG) readRange.to += 1 + options.windowBp;
  }
  const ContigRange* range = sharded || !options.region.empty() ? &readRange : nullptr;

  std::cout << "Reading " << options.input;
  if (!options.region.empty()) std::cout << ", region " << options.region;
  if (sharded) {
    std::cout << ", shard " << options.shard;
    if (options.shardRange.from > 1 || options.shardRange.to != END_OF_CONTIG)
      std::cout << " (array SNPs " << readRange.Text() << ")";
  }
  std::cout << "\n";
  CVcfInput input(options.input, range);
  if (input.ReadsWholeFile())
    std::cout << "No index for " << options.input << ": reading the whole file for the region\n";
  const SampleSheet sheet =
      BuildSampleSheet(input.SampleNames(), options, options.writeLinkage || options.writeBroad);
  std::vector<int> columns;
  for (const OutputSample& sample : sheet.samples) columns.push_back(sample.column);
  ContigRange shard = options.shardRange;
  shard.contig = input.Contig();
  SiteSelection selection;
  selection.snpList = lists.snps.get();
  selection.shard = sharded ? &shard : nullptr;
  selection.array = lists.array.get();
  const SiteTable table = input.ReadSites(columns, selection);

  ReportReading(table, lists, range, sheet.samples.size());
  if (table.sites.empty())
    throw orvsnp::CFailure("no SNP kept: " + NothingKept(options, table, lists));
  ReportPedigree(options, sheet.notes);
  if (sharded) {
    WriteShard(options, sheet, table);
    return 0;
  }
  const std::string& prefix = options.outPrefix;
  if (options.writeLinkage) {
    std::vector<const SiteCalls*> sites;
    for (const SiteCalls& site : table.sites) sites.push_back(&site);
    ReportPanel("linkage", prefix + ".ped", prefix + ".info",
                WriteLinkagePanel(prefix, sheet, sites));
  }
  if (options.writeBroad)
    ReportPanel("Broad", prefix + ".broad.haps", prefix + ".broad.snps",
                WriteBroadPanel(prefix, sheet, table.sites, targets, predictors));
  if (options.writeOxford) {
    const PanelCounts counts = WriteOxfordPanel(prefix, sheet, table.sites);
    ReportPanel("Oxford", prefix + ".oxford.haps", prefix + ".oxford.snps", counts);
    if (counts.leftOutMissing > 0)
      orvsnp::Warn(std::string(PROGRAM) + ": warning: the Oxford layout has no code for a missing allele, so " +
                   Counted(counts.leftOutMissing, "SNP", "SNPs") + " with missing alleles are not in " +
                   prefix + ".oxford.haps; the Broad panel (--broad) keeps them, with 0 for a missing allele");
  }
  return 0;
}

}  // namespace

}  // namespace tagconvert

static int RunConvert(int argc, char** argv) {
  using namespace tagconvert;
  // htslib's own messages would only repeat, less clearly, what the
  // converter says itself.
  hts_set_log_level(HTS_LOG_OFF);
  const ParsedCommandLine parsed = ParseConvertArgs(argc, argv);
  if (!parsed.error.empty()) {
    std::cerr << PROGRAM << ": " << parsed.error << "\nTry '" << PROGRAM << " --help'.\n";
    return 1;
  }
  if (parsed.options.help) {
    std::cout << ConvertUsage();
    return 0;
  }
  if (parsed.options.version) {
    std::cout << ConvertVersion();
    return 0;
  }
  // Panels are written whole or not at all, as tagreach writes its reports:
  // a failure or an interrupting signal removes the unfinished files.
  orvsnp::InstallReportCleanup();
  try {
    return Convert(parsed.options);
  } catch (const std::exception& failure) {
    orvsnp::DiscardPendingReports();
    std::cout.flush();
    std::cerr << PROGRAM << ": " << failure.what() << "\n";
    return 1;
  }
}

int main(int argc, char** argv) {
  const int status = RunConvert(argc, argv);
  if (!orvsnp::StandardOutputWritten()) {
    std::cerr << tagconvert::PROGRAM << ": Can not write standard output\n";
    return 1;
  }
  return status;
}
