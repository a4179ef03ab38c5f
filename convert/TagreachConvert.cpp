// tagreach-convert: turns the biallelic SNPs of a VCF or BCF file into the
// panels of tagreach's three run modes and reports what it skipped and why.
#include <htslib/hts_log.h>

#include <exception>
#include <map>
#include <set>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "SnpData/RunSupport.h"
#include "convert/ConvertOptions.h"
#include "convert/NameList.h"
#include "convert/PanelWriters.h"
#include "convert/Populations.h"
#include "convert/SampleSheet.h"
#include "convert/SiteList.h"
#include "convert/VcfInput.h"

namespace tagconvert {

namespace {

// Main also uses this as tagconvert::PROGRAM, which works because members of an unnamed namespace
// can be named through the namespace around it within the same source file.
const char PROGRAM[] = "tagreach-convert";

// "1 record", "2 records".
std::string Counted(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A list file given on the command line; an empty one would select nothing.
std::vector<std::string> ReadListOption(const std::string& path, const std::string& what) {
  // An option that was not given arrives as an empty path and yields an empty list. A given file
  // without names throws instead, so callers can take an empty result to mean that the option is
  // absent.
  if (path.empty()) return {};
  std::vector<std::string> names = ReadNameList(path);
  if (names.empty()) throw orvsnp::CFailure(path + " names no " + what);
  return names;
}

// Appends one counted item, with a comma only when the line already holds one. A zero count leaves
// the line as it is, so a caller can test the line for emptiness to learn whether anything was
// counted.
void AddItem(std::string& line, std::size_t count, const std::string& one,
             const std::string& many) {
  if (count == 0) return;
  if (!line.empty()) line += ", ";
  line += Counted(count, one, many);
}

// The site lists of --snps and --array, read before the VCF file.
struct SiteLists {
  // Null without --snps. Admit takes a null list to mean that no record is to be tested against
  // one.
  std::unique_ptr<CSiteList> snps;
  // In the order of options.arrays. The index here is also the array's bit in SiteCalls::arrays,
  // so the two orders must stay the same.
  std::vector<std::unique_ptr<CSiteList>> arrays;
};

// Has to run after ReadSites, which fills the counts and marks the found entries of the lists. The
// range is the widened one that was read, or null for the whole file.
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
  // Admit stops at the first test a record fails, so a skipped record has one reason: a
  // multi-allelic record that is not in the SNP list counts as not listed. Kept SNPs and reasons
  // add up to the records read, for example 10 records as 7 kept, 2 not SNPs and 1 multi-allelic.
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
  std::vector<const CSiteList*> listed;
  if (lists.snps) listed.push_back(lists.snps.get());
  // Names of an array cannot be placed: most of them lie in other shards.
  for (const auto& array : lists.arrays)
    if (array->ListFormat() != CSiteList::Format::NAMES) listed.push_back(array.get());
  for (const CSiteList* list : listed) {
    // A listed SNP whose record was skipped, say as multi-allelic, counts as not found too,
    // because Admit calls MarkFound after its last test.
    const std::size_t notFound = list->NotFound(range);
    if (notFound > 0)
      std::cout << "Not found: " << list->Counted(notFound) << " of " << list->Path() << "\n";
  }
  // These are counts of single calls in kept SNPs, not of records: one SNP without a call in three
  // samples adds three no-calls.
  std::string missing;
  AddItem(missing, counts.noCalls, "no-call", "no-calls");
  AddItem(missing, counts.halfCalls, "call with one allele missing",
          "calls with one allele missing");
  AddItem(missing, counts.notDiploid, "haploid or polyploid call", "haploid or polyploid calls");
  if (!missing.empty()) std::cout << "Written as missing: " << missing << "\n";
  if (counts.digitAlleles > 0)
    orvsnp::Warn(std::string(PROGRAM) + ": note: " +
                 Counted(counts.digitAlleles, "record has", "records have") +
                 " alleles coded 1 to 4 (as PLINK writes a panel coded 1-4), read as A, C, G, "
                 "T; PLINK's --alleleACGT writes the bases themselves");
}

void ReportPedigree(const ConvertOptions& options, const PedigreeNotes& notes,
                    const std::string& population) {
  // With several populations this report is printed once for each, so the lead names the
  // population to keep the lines apart.
  const std::string lead = population.empty() ? "Pedigree: " : "Pedigree of " + population + ": ";
  if (!options.famFile.empty()) {
    const std::string& fam = options.famFile;
    if (notes.samplesWithoutFamLine > 0)
      std::cout << lead << Counted(notes.samplesWithoutFamLine, "sample", "samples")
                << " without a line in " << fam << ", written as own family without parents\n";
    // A population's sheet leaves the other populations' lines unused.
    if (notes.famLinesUnused > 0 && population.empty())
      std::cout << lead << Counted(notes.famLinesUnused, "line", "lines") << " of "
                << fam << " for no converted sample\n";
    if (notes.longValuesShortened > 0)
      std::cout << lead
                << Counted(notes.longValuesShortened, "sex or phenotype value",
                           "sex or phenotype values")
                << " longer than one character written as 0\n";
  }
  if (!options.trioList.empty()) {
    const std::string& trios = options.trioList;
    if (notes.triosWithoutChild > 0)
      std::cout << lead << Counted(notes.triosWithoutChild, "line", "lines") << " of "
                << trios << " with a child that is no converted sample, ignored\n";
    if (notes.parentsNotInOutput > 0)
      std::cout << lead << Counted(notes.parentsNotInOutput, "parent", "parents")
                << " named in " << trios << " not among the converted samples\n";
  }
}

// The kind of panel in `what` appears in the warning alone; the report line identifies the panel
// by its files. WriteManyPanels turns the warning off because empty panels are expected there.
void ReportPanel(const std::string& what, const std::string& first, const std::string& second,
                 const PanelCounts& counts, bool warnEmpty = true) {
  std::cout << "Wrote " << first << " and " << second << ": "
            << Counted(counts.snps, "SNP", "SNPs");
  std::string leftOut;
  AddItem(leftOut, counts.leftOutUnphased, "SNP with unphased heterozygous calls",
          "SNPs with unphased heterozygous calls");
  AddItem(leftOut, counts.leftOutMissing, "SNP with missing alleles", "SNPs with missing alleles");
  if (!leftOut.empty()) std::cout << "; left out " << leftOut;
  std::cout << "\n";
  if (counts.snps == 0 && warnEmpty)
    orvsnp::Warn(std::string(PROGRAM) + ": warning: the " + what +
                 " panel holds no SNP, tagreach cannot read it");
}

// Why no SNP was kept, for the failure that ends such a run.
std::string NothingKept(const ConvertOptions& options, const SiteTable& table,
                        const SiteLists& lists) {
  const ReadCounts& counts = table.counts;
  const std::string& file = options.input;
  // Records outside the range are not in this count: the index passes over them, or Admit returns
  // before counting them. Zero therefore means an empty file only when neither a region nor a
  // shard was given.
  if (counts.records == 0) {
    if (options.region.empty() && options.shard.empty()) return file + " holds no record";
    std::string reason = "no record of " + file + " in " +
                         (options.shard.empty() ? "region " + options.region
                                                : "shard " + options.shard);
    // Admit collects these names only while it scans a whole file for a range, and stops at nine.
    // After reading through an index the set is empty and the hint is left out.
    if (!table.otherContigs.empty()) {
      reason += " (its records are on ";
      std::string names;
      for (const std::string& name : table.otherContigs)
        names += (names.empty() ? "" : ", ") + name;
      reason += names + ")";
    }
    return reason;
  }
  // The count of records is above zero here, so equality means that the list rejected each of
  // them. It also implies that a SNP list was given, which makes it valid to dereference
  // lists.snps below.
  if (counts.notListed == counts.records) {
    std::string reason = "no record of " + file + " is in the SNP list " + options.snpList;
    if (lists.snps->ListFormat() == CSiteList::Format::NAMES)
      reason += " (read as SNP names: its first line is not CHROM POS)";
    return reason;
  }
  return "every record read was skipped (reasons above)";
}

// One population's samples and where its panels go: PREFIX or PREFIX.POP.
struct PopulationPanels {
  // Also the population column of PREFIX.panels.tsv, where an empty name is written as a dot.
  std::string name;  // empty: no populations given
  std::string prefix;
  SampleSheet sheet;
};

// The files of one linkage panel.
std::vector<std::string> LinkageFiles(const std::string& prefix, bool bed) {
  // The order matters to ReportLinkage, which takes the last name as the second file and joins the
  // ones before it. OutputFiles claims these same names, so they must agree with what the panel
  // writers create.
  if (bed) return {prefix + ".bed", prefix + ".bim", prefix + ".fam"};
  return {prefix + ".ped", prefix + ".info"};
}

// "P.bed, P.bim and P.fam" or "P.ped and P.info", for the report.
void ReportLinkage(const std::string& what, const std::string& prefix, bool bed,
                   const PanelCounts& counts, bool warnEmpty) {
  const std::vector<std::string> files = LinkageFiles(prefix, bed);
  ReportPanel(what, bed ? files[0] + ", " + files[1] : files[0], files.back(), counts, warnEmpty);
}

// Both writers register their files with `later` rather than finishing alone, so that several
// panels can be put in place together. The text layout is written without the chromosome; the BED
// writer needs it.
PanelCounts WriteLinkage(const std::string& prefix, const std::string& chromosome,
                         const SampleSheet& sheet, const std::vector<const SiteCalls*>& sites,
                         bool bed, CPanelFiles* later) {
  return bed ? WriteBedPanel(prefix, chromosome, sheet, sites, later)
             : WriteLinkagePanel(prefix, sheet, sites, later);
}

// The sites of the shard (array < 0) or of array `array`.
std::vector<const SiteCalls*> ShardSites(const SiteTable& table, int array) {
  // The result points into table.sites, so the table must outlive it and must not grow meanwhile.
  // In the mask, arrays = 5 (binary 101) puts a site on arrays 0 and 2: for array 1, (5 >> 1) & 1
  // is 0 and the site is passed over. A site can belong to the shard and to arrays at once.
  std::vector<const SiteCalls*> sites;
  for (const SiteCalls& site : table.sites)
    if (array < 0 ? site.inShard : ((site.arrays >> array) & 1) != 0) sites.push_back(&site);
  return sites;
}

// A shard: the reference SNPs of the shard and the array SNPs around it,
// as the two panels of one pair of a pairwise run.
void WriteShard(const ConvertOptions& options, const PopulationPanels& panels,
                const SiteTable& table) {
  // The array panel takes the sites of bit 0, the first array, without regard to the shard's
  // borders, so an array SNP inside the shard is in both panels.
  const std::vector<const SiteCalls*> reference = ShardSites(table, -1);
  const std::vector<const SiteCalls*> array = ShardSites(table, 0);
  // Both checks come before the first file is opened, so an empty side ends the run without a
  // panel begun.
  if (reference.empty())
    throw orvsnp::CFailure("shard " + options.shard +
                           " holds no kept SNP: tagreach cannot read an empty reference panel");
  if (array.empty())
    throw orvsnp::CFailure("no SNP of " + options.arraySites + " kept within " +
                           std::to_string(options.windowBp) + " bp of shard " + options.shard +
                           ": tagreach cannot read an empty test panel");
  CPanelFiles files;
  const std::string refPrefix = options.outPrefix + ".ref";
  const std::string arrayPrefix = options.outPrefix + ".array";
  const bool bed = options.writeBed;
  const PanelCounts refCounts =
      WriteLinkage(refPrefix, table.chromosome, panels.sheet, reference, bed, &files);
  const PanelCounts arrayCounts =
      WriteLinkage(arrayPrefix, table.chromosome, panels.sheet, array, bed, &files);
  // Reached only when both panels were written; a failure in the second one throws before the
  // first is put in place. The reports follow, so that "Wrote" is said of files already there.
  files.PutInPlace();
  ReportLinkage("reference", refPrefix, bed, refCounts, true);
  ReportLinkage("array", arrayPrefix, bed, arrayCounts, true);
}

// Every population's reference panel and test panels, and the list of them
// in PREFIX.panels.tsv. Empty panels are written too (and listed with 0
// SNPs): a shard without array sites near it is still a shard of the run.
void WriteManyPanels(const ConvertOptions& options, const std::vector<PopulationPanels>& panels,
                     const SiteTable& table) {
  CPanelFiles files;
  // Opened in the same CPanelFiles as the panels, so the list appears together with them. This
  // reference is used while WriteLinkage opens further files there, so it must stay valid as that
  // collection grows.
  orvsnp::CReportWriter& list = files.Open(options.outPrefix + ".panels.tsv");
  list.Text("population\tpanel\tsnps\tsamples\n");
  struct Written {
    std::string what;
    std::string prefix;
    PanelCounts counts;
  };
  std::vector<Written> written;
  const bool bed = options.writeBed;
  for (const PopulationPanels& population : panels) {
    // The value -1 stands for the reference panel, as in ShardSites. The cast to int is needed:
    // compared with an unsigned size, -1 would become a huge number and the loop would not run at
    // all. Two populations and three arrays give 2 * (1 + 3) = 8 panels.
    for (int a = -1; a < static_cast<int>(options.arrays.size()); ++a) {
      const std::string panel = a < 0 ? "ref" : options.arrays[a].name;
      // An array without a name is called "array". OutputFiles builds the same prefix on its own,
      // so a change here has to be made there too, or files would be written that were not
      // claimed.
      const std::string prefix =
          population.prefix + "." + (panel.empty() ? std::string("array") : panel);
      const std::vector<const SiteCalls*> sites = ShardSites(table, a);
      const PanelCounts counts =
          WriteLinkage(prefix, table.chromosome, population.sheet, sites, bed, &files);
      list.Text(population.name.empty() ? "." : population.name).Char('\t');
      // The SNP number is the one the writer returned, which can be below sites.size() when the
      // writer leaves SNPs out.
      list.Text(panel.empty() ? "array" : panel).Char('\t').Integer(counts.snps).Char('\t');
      list.Integer(population.sheet.samples.size()).Char('\n');
      written.push_back({a < 0 ? "reference" : "array", prefix, counts});
    }
  }
  list.Finish();
  files.PutInPlace();
  for (const Written& panel : written)
    ReportLinkage(panel.what, panel.prefix, bed, panel.counts, false);
  std::cout << "Wrote " << options.outPrefix
            << ".panels.tsv: " << Counted(written.size(), "panel", "panels") << "\n";
}

// The populations, each with its sample sheet, and the decoded columns:
// every sample of any population once, in first-seen order; each sample's
// slot is its place among them.
std::vector<PopulationPanels> BuildPopulations(const ConvertOptions& options,
                                               const std::vector<std::string>& headerNames,
                                               bool linkageOrBroad, std::vector<int>& columns) {
  std::vector<PopulationPanels> panels;
  if (options.populations.empty() && options.populationTable.empty()) {
    // One unnamed entry stands for the whole input, so the rest of the program handles both cases
    // alike and panels.front() exists when no populations are given.
    panels.push_back(
        {"", options.outPrefix, BuildSampleSheet(headerNames, options, linkageOrBroad)});
  } else {
    PopulationNotes notes;
    for (const PopulationSamples& population : ReadPopulations(options, headerNames, notes)) {
      panels.push_back({population.name, options.outPrefix + "." + population.name,
                        BuildSampleSheet(headerNames, population.samples, population.source,
                                         options, linkageOrBroad)});
    }
    if (notes.tableSamplesNotInInput > 0)
      std::cout << "Populations: " << Counted(notes.tableSamplesNotInInput, "sample", "samples")
                << " of " << options.populationTable << " not in " << options.input
                << ", left out\n";
    if (!notes.emptyPopulations.empty()) {
      std::string names;
      for (const std::string& name : notes.emptyPopulations)
        names += (names.empty() ? "" : ", ") + name;
      orvsnp::Warn(std::string(PROGRAM) + ": note: " +
                   Counted(notes.emptyPopulations.size(), "population", "populations") + " of " +
                   options.populationTable + " without a sample in " + options.input +
                   ", left out: " + names);
    }
  }
  std::map<int, std::size_t> slotOf;
  for (PopulationPanels& population : panels)
    for (OutputSample& sample : population.sheet.samples) {
      // The slot offered is the next free place in `columns`; emplace keeps an earlier one when
      // the column is already known. Populations with columns 5, 2 and 2, 7 give columns 5, 2, 7
      // and slots 0, 1 and 1, 2. ReadSites stores calls in that order, so a slot is an index into
      // SiteCalls::calls.
      auto found = slotOf.emplace(sample.column, columns.size());
      if (found.second) columns.push_back(sample.column);
      sample.slot = found.first->second;
    }
  return panels;
}

// Every file the run writes, in writing order.
std::vector<std::string> OutputFiles(const ConvertOptions& options,
                                     const std::vector<PopulationPanels>& panels) {
  std::vector<std::string> files;
  const std::string& prefix = options.outPrefix;
  auto add = [&files](const std::vector<std::string>& more) {
    files.insert(files.end(), more.begin(), more.end());
  };
  const bool bed = options.writeBed;
  // The branches follow the same order of choice as Convert: many panels, then a single shard,
  // then the plain layouts. They must stay in step, since ClaimOutputs checks nothing but these
  // names.
  if (options.ManyPanels()) {
    files.push_back(prefix + ".panels.tsv");
    for (const PopulationPanels& population : panels) {
      add(LinkageFiles(population.prefix + ".ref", bed));
      for (const NamedFile& array : options.arrays)
        add(LinkageFiles(
            population.prefix + "." + (array.name.empty() ? "array" : array.name), bed));
    }
  } else if (!options.shard.empty()) {
    add(LinkageFiles(prefix + ".ref", bed));
    add(LinkageFiles(prefix + ".array", bed));
  } else {
    if (options.writeLinkage) add(LinkageFiles(prefix, bed));
    if (options.writeBroad) add({prefix + ".broad.haps", prefix + ".broad.snps"});
    if (options.writeOxford) add({prefix + ".oxford.haps", prefix + ".oxford.snps"});
  }
  return files;
}

// Every file the run reads.
std::vector<std::string> InputFiles(const ConvertOptions& options) {
  // The index names are derived from the input's name and listed whether or not such files exist.
  std::vector<std::string> files = {options.input, options.input + ".tbi", options.input + ".csi"};
  for (const std::string* path : {&options.sampleList, &options.snpList, &options.famFile,
                                  &options.trioList, &options.targetList, &options.predictorList,
                                  &options.populationTable})
    if (!path->empty()) files.push_back(*path);
  for (const NamedFile& array : options.arrays) files.push_back(array.path);
  for (const NamedFile& population : options.populations) files.push_back(population.path);
  return files;
}

// Claims the outputs; fails when two of them are one file (names that meet,
// such as population a.b with array c and population a with array b.c) or
// one is an input.
void ClaimOutputs(const ConvertOptions& options, const std::vector<PopulationPanels>& panels) {
  const std::vector<std::string> outputs = OutputFiles(options, panels);
  std::set<std::string> seen;
  for (const std::string& path : outputs)
    if (!seen.insert(path).second)
      throw orvsnp::CFailure("two panels would be written to " + path +
                             ": choose population and array names that do not meet");
  orvsnp::ClaimReports(outputs, InputFiles(options));
}

int Convert(const ConvertOptions& options) {
  // The stretch read: the region, or the shard widened by the window.
  const bool sharded = !options.shard.empty();
  ContigRange readRange = sharded ? options.shardRange : options.regionRange;
  if (sharded) {
    // The comparison keeps the start at 1 or above. With a window of 500000, a shard from 1000001
    // is read from 500001, and one from 300000 is read from 1.
    readRange.from = readRange.from > options.windowBp ? readRange.from - options.windowBp : 1;
    if (readRange.to != END_OF_CONTIG) readRange.to += 1 + options.windowBp;
  }
  const ContigRange* range = sharded || !options.region.empty() ? &readRange : nullptr;

  SiteLists lists;
  if (!options.snpList.empty()) lists.snps.reset(new CSiteList(options.snpList));
  // Admit records membership as bit i of a 64-bit mask, so this relies on there being at most 64
  // arrays.
  for (const NamedFile& array : options.arrays)
    lists.arrays.emplace_back(new CSiteList(array.path));
  const std::vector<std::string> targets = ReadListOption(options.targetList, "SNP");
  const std::vector<std::string> predictors = ReadListOption(options.predictorList, "SNP");
  // The names are dropped here; the call is made for its failure, so that a sample list without
  // names ends the run before the input is opened.
  if (!options.sampleList.empty()) ReadListOption(options.sampleList, "sample");
  std::cout << "Reading " << options.input;
  if (!options.region.empty()) std::cout << ", region " << options.region;
  if (sharded) {
    std::cout << ", shard " << options.shard;
    if (options.shardRange.from > 1 || options.shardRange.to != END_OF_CONTIG)
      std::cout << " (array SNPs " << readRange.Text() << ")";
  }
  std::cout << "\n";
  // The header first: the populations of a table are known only with it.
  CVcfInput input(options.input, range);
  input.SetThreads(options.threads);
  std::vector<int> columns;
  const std::vector<PopulationPanels> panels = BuildPopulations(
      options, input.SampleNames(), options.writeLinkage || options.writeBroad, columns);
  // Output names depend on the populations, so this cannot come earlier. It stands before
  // ReadSites so that a clash of names fails before the long read.
  ClaimOutputs(options, panels);


  if (input.ReadsWholeFile())
    std::cout << "No index for " << options.input << ": reading the whole file for the region\n";
  // Keeps the shard's own borders, while the reader got the widened range. For a shard
  // 1000001-2000000 with a window of 500000, a SNP at 700000 is read but not in the shard, and is
  // kept only if an array lists it.
  ContigRange shard = options.shardRange;
  shard.contig = input.Contig();
  // Holds plain pointers to the lists and to `shard`, which must live until ReadSites returns.
  // ReadSites also changes the lists, by marking what it found.
  SiteSelection selection;
  selection.snpList = lists.snps.get();
  selection.shard = sharded ? &shard : nullptr;
  for (const auto& array : lists.arrays) selection.arrays.push_back(array.get());
  const SiteTable table = input.ReadSites(columns, selection);

  ReportReading(table, lists, range, columns.size());
  const bool many = options.ManyPanels();
  // This comes after ReportReading because the failure text may refer to the reasons printed above
  // it. A run of many panels goes on and writes them empty.
  if (table.sites.empty() && !many)
    throw orvsnp::CFailure("no SNP kept: " + NothingKept(options, table, lists));
  for (const PopulationPanels& population : panels)
    ReportPedigree(options, population.sheet.notes, population.name);
  if (many) {
    WriteManyPanels(options, panels, table);
    return 0;
  }
  if (sharded) {
    WriteShard(options, panels.front(), table);
    return 0;
  }
  // Every panel is written in full first, then all are put in place.
  const SampleSheet& sheet = panels.front().sheet;
  const std::string& prefix = options.outPrefix;
  CPanelFiles files;
  PanelCounts linkage;
  PanelCounts broad;
  PanelCounts oxford;
  if (options.writeLinkage) {
    std::vector<const SiteCalls*> sites;
    // WriteLinkage takes pointers so that it can also write a subset, as for a shard; here all the
    // sites go in. The Broad and Oxford writers take the table's sites directly.
    for (const SiteCalls& site : table.sites) sites.push_back(&site);
    linkage = WriteLinkage(prefix, table.chromosome, sheet, sites, options.writeBed, &files);
  }
  if (options.writeBroad)
    broad = WriteBroadPanel(prefix, sheet, table.sites, targets, predictors, &files);
  if (options.writeOxford) oxford = WriteOxfordPanel(prefix, sheet, table.sites, &files);
  files.PutInPlace();
  if (options.writeLinkage) ReportLinkage("linkage", prefix, options.writeBed, linkage, true);
  if (options.writeBroad)
    ReportPanel("Broad", prefix + ".broad.haps", prefix + ".broad.snps", broad);
  if (options.writeOxford) {
    ReportPanel("Oxford", prefix + ".oxford.haps", prefix + ".oxford.snps", oxford);
    if (oxford.leftOutMissing > 0)
      orvsnp::Warn(std::string(PROGRAM) +
                   ": warning: the Oxford layout has no code for a missing allele, so " +
                   Counted(oxford.leftOutMissing, "SNP", "SNPs") +
                   " with missing alleles are not in " + prefix +
                   ".oxford.haps; the Broad panel (--broad) keeps them, with 0 for a missing "
                   "allele");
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
    // Removes the unfinished files before anything is reported. Standard output is then flushed so
    // that the report so far comes ahead of the error where both streams share one place.
    orvsnp::DiscardPendingReports();
    std::cout.flush();
    std::cerr << PROGRAM << ": " << failure.what() << "\n";
    return 1;
  }
}

int main(int argc, char** argv) {
  const int status = RunConvert(argc, argv);
  // Checked last, after help and version texts as well, so that a report lost to a full disk or a
  // closed pipe gives status 1 even when the conversion itself succeeded.
  if (!orvsnp::StandardOutputWritten()) {
    std::cerr << tagconvert::PROGRAM << ": Can not write standard output\n";
    return 1;
  }
  return status;
}
