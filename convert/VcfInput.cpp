#include "convert/VcfInput.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/kseq.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "SnpData/RunSupport.h"
#include "convert/GenotypeText.h"

namespace tagconvert {

namespace {

// A single base A, C, G or T (either case), or the linkage code 1 to 4 of
// one, as PLINK writes the alleles of a panel coded 1 to 4.
bool IsNucleotide(const char* allele) {
  if (allele[0] == '\0' || allele[1] != '\0') return false;
  const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(allele[0])));
  return base == 'A' || base == 'C' || base == 'G' || base == 'T' ||
         (base >= '1' && base <= '4');
}

bool IsDigitCode(const char* allele) { return allele[0] >= '1' && allele[0] <= '4'; }

char UpperBase(const char* allele) {
  if (IsDigitCode(allele)) return "ACGT"[allele[0] - '1'];
  return static_cast<char>(std::toupper(static_cast<unsigned char>(allele[0])));
}

std::string ReaderError(const std::string& path, const bcf_srs_t* reader) {
  return "cannot read " + path + ": " + bcf_sr_strerror(reader->errnum);
}

// The allele of one chromosome: reference, alternate or missing (a missing
// allele, or an index beyond the two alleles of a biallelic record).
// A GT value that holds no allele: a missing one, or the missing integer
// htslib gives a sample whose column stops before its GT subfield.
bool NoAllele(std::int32_t value) { return bcf_gt_is_missing(value) || value == bcf_int32_missing; }

std::uint8_t AlleleOf(std::int32_t value) {
  if (NoAllele(value)) return ALLELE_MISSING;
  const int index = bcf_gt_allele(value);
  return index == 0 ? ALLELE_REF : index == 1 ? ALLELE_ALT : ALLELE_MISSING;
}

// The call of one sample from its `ploidy` GT values, padded with the
// vector end marker where the sample has fewer. Counts no-calls, half calls
// and calls that are not diploid (written as missing).
Call ReadCall(const std::int32_t* values, int ploidy, ReadCounts& counts) {
  int present = 0;
  int length = 0;
  while (length < ploidy && values[length] != bcf_int32_vector_end) {
    if (!NoAllele(values[length])) ++present;
    ++length;
  }
  if (present == 0) {
    ++counts.noCalls;
    return NO_CALL;
  }
  if (length != 2) {
    ++counts.notDiploid;
    return NO_CALL;
  }
  const std::uint8_t first = AlleleOf(values[0]);
  const std::uint8_t second = AlleleOf(values[1]);
  if (first == ALLELE_MISSING && second == ALLELE_MISSING) {
    ++counts.noCalls;
    return NO_CALL;
  }
  if (first == ALLELE_MISSING || second == ALLELE_MISSING) ++counts.halfCalls;
  return MakeCall(first, second, !bcf_gt_is_phased(values[1]));
}

// The GT values of one record, in a buffer that htslib grows as needed.
struct GenotypeBuffer {
  std::int32_t* values = nullptr;
  int room = 0;
  GenotypeBuffer() = default;
  GenotypeBuffer(const GenotypeBuffer&) = delete;
  GenotypeBuffer& operator=(const GenotypeBuffer&) = delete;
  ~GenotypeBuffer() { std::free(values); }
};

// How far into the file the reader is, in bytes of the file as stored.
std::uint64_t BytesRead(htsFile* file) {
  if (file->is_bgzf) return static_cast<std::uint64_t>(bgzf_tell(file->fp.bgzf)) >> 16;
  const off_t offset = htell(file->fp.hfile);
  return offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// The contigs the header declares and, for a bgzipped VCF with a tabix
// index, those the index holds records of. `indexed` tells whether an index
// was found (for BCF, a .csi index).
std::vector<std::string> KnownContigs(const std::string& path, htsFile* file,
                                      const bcf_hdr_t* header, bool& indexed) {
  std::vector<std::string> names;
  int count = 0;
  const char** seqnames = bcf_hdr_seqnames(header, &count);
  for (int i = 0; i < count; ++i) names.push_back(seqnames[i]);
  std::free(seqnames);
  indexed = false;
  if (file->format.format == bcf) {
    hts_idx_t* index = hts_idx_load3(path.c_str(), nullptr, HTS_FMT_CSI, HTS_IDX_SILENT_FAIL);
    indexed = index != nullptr;
    if (index != nullptr) hts_idx_destroy(index);
  } else if (file->format.compression == bgzf) {
    tbx_t* index = tbx_index_load3(path.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    if (index != nullptr) {
      indexed = true;
      const char** indexNames = tbx_seqnames(index, &count);
      for (int i = 0; i < count; ++i)
        if (std::find(names.begin(), names.end(), indexNames[i]) == names.end())
          names.push_back(indexNames[i]);
      std::free(indexNames);
      tbx_destroy(index);
    }
  }
  return names;
}

// "20, 21" or "1, 2, ... (25 contigs)".
std::string ContigListText(const std::vector<std::string>& names) {
  const std::size_t shown = names.size() <= 8 ? names.size() : 6;
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (shown < names.size()) text += ", ... (" + std::to_string(names.size()) + " contigs)";
  return text;
}

}  // namespace

void CVcfInput::ReaderDeleter::operator()(bcf_srs_t* reader) const { bcf_sr_destroy(reader); }

CVcfInput::CVcfInput(const std::string& path, const ContigRange* range) : path_(path) {
  // A file that cannot be opened is reported here with the system's reason.
  if (std::FILE* probe = std::fopen(path.c_str(), "rb"))
    std::fclose(probe);
  else
    throw orvsnp::CFailure("cannot read " + path + ": " + std::strerror(errno));
  reader_.reset(bcf_sr_init());
  if (!bcf_sr_add_reader(reader_.get(), path.c_str()))
    throw orvsnp::CFailure(ReaderError(path, reader_.get()));
  htsFile* file = reader_->readers[0].file;
  const bcf_hdr_t* header = bcf_sr_get_header(reader_.get(), 0);
  for (int i = 0; i < bcf_hdr_nsamples(header); ++i)
    sampleNames_.push_back(header->samples[i]);
  if (range == nullptr) return;

  hasRange_ = true;
  range_ = *range;
  bool indexed = false;
  contigNames_ = KnownContigs(path, file, header, indexed);
  contig_ = MatchContig(range->contig, contigNames_);
  contigKnown_ = !contig_.empty();
  if (!contigKnown_) {
    if (!contigNames_.empty())
      throw orvsnp::CFailure(path + " has no contig " + range->contig + " (its contigs: " +
                             ContigListText(contigNames_) + ")");
    contig_ = range->contig;  // the header names none: matched record by record
  }
  wholeFile_ = true;
  if (!indexed) return;
  // Only the records whose position lies in the range, through the index.
  ContigRange named = *range;
  named.contig = contig_;
  std::unique_ptr<bcf_srs_t, ReaderDeleter> indexedReader(bcf_sr_init());
  bcf_sr_set_opt(indexedReader.get(), BCF_SR_REGIONS_OVERLAP, 0);
  if (bcf_sr_set_regions(indexedReader.get(), named.Text().c_str(), 0) < 0)
    throw orvsnp::CFailure("invalid region " + named.Text());
  if (bcf_sr_add_reader(indexedReader.get(), path.c_str())) {
    reader_ = std::move(indexedReader);
    wholeFile_ = false;
  } else if (indexedReader->errnum != idx_load_failed && indexedReader->errnum != not_bgzf) {
    throw orvsnp::CFailure(ReaderError(path, indexedReader.get()));
  }
}

void CVcfInput::SetThreads(int threads) {
  threads_ = threads;
  if (threads > 1) bcf_sr_set_threads(reader_.get(), threads);
}

void CVcfInput::FailReading(const std::string& reason, const std::string& lastContig,
                            std::int64_t lastPosition) const {
  std::string message = "cannot read " + path_ + ": " + reason;
  if (!lastContig.empty())
    message += " (after the record at " + lastContig + ":" + std::to_string(lastPosition) + ")";
  throw orvsnp::CFailure(message);
}

template <class HasGenotypes>
bool CVcfInput::Admit(const RecordFields& record, const SiteSelection& selection,
                      HasGenotypes hasGenotypes, SiteTable& table, SiteCalls& site) const {
  ReadCounts& counts = table.counts;
  const std::string& chromosome = record.chromosome;
  const std::int64_t position = record.position;
  if (wholeFile_ && hasRange_) {
    const bool sameContig = contigKnown_ ? chromosome == contig_
                                         : CanonicalContig(chromosome) == CanonicalContig(contig_);
    if (!sameContig || !range_.Contains(position)) {
      if (!sameContig && table.otherContigs.size() < 9) table.otherContigs.insert(chromosome);
      return false;
    }
  }
  ++counts.records;
  const std::string id = record.id;
  const std::string name = id == "." ? chromosome + ":" + std::to_string(position) : id;
  if (selection.snpList != nullptr && !selection.snpList->Lists(name, chromosome, position)) {
    ++counts.notListed;
    return false;
  }
  const bool inShard = selection.shard == nullptr || selection.shard->Contains(position);
  std::uint64_t arrays = 0;
  for (std::size_t a = 0; a < selection.arrays.size(); ++a)
    if (selection.arrays[a]->Lists(name, chromosome, position)) arrays |= std::uint64_t{1} << a;
  const bool onArray = arrays != 0;
  if (!inShard && !onArray) {
    ++counts.notOnArray;
    return false;
  }
  if (record.alleleCount < 2) {
    ++counts.noAlt;
    return false;
  }
  if (record.alleleCount > 2) {
    ++counts.multiAllelic;
    return false;
  }
  const char* ref = record.ref;
  const char* alt = record.alt;
  if (!IsNucleotide(ref) || !IsNucleotide(alt) || UpperBase(ref) == UpperBase(alt)) {
    ++counts.notSnp;
    return false;
  }
  if (IsDigitCode(ref) || IsDigitCode(alt)) ++counts.digitAlleles;
  if (!hasGenotypes()) {
    ++counts.noGenotypes;
    return false;
  }
  if (table.chromosome.empty())
    table.chromosome = chromosome;
  else if (chromosome != table.chromosome)
    throw orvsnp::CFailure("SNPs on more than one chromosome (" + table.chromosome + " and " +
                           chromosome +
                           "): a panel holds one chromosome; convert one at a time "
                           "with --region");
  site.name = name;
  site.pos = position;
  site.ref = UpperBase(ref);
  site.alt = UpperBase(alt);
  site.inShard = inShard;
  site.onArray = onArray;
  site.arrays = arrays;
  if (selection.snpList != nullptr) selection.snpList->MarkFound(name, chromosome, position);
  for (std::size_t a = 0; a < selection.arrays.size(); ++a)
    if ((arrays >> a) & 1) selection.arrays[a]->MarkFound(name, chromosome, position);
  return true;
}

SiteTable CVcfInput::ReadSites(const std::vector<int>& columns, const SiteSelection& selection) {
  const char* decode = std::getenv("TAGREACH_VCF_DECODE");
  const bool htslibRecords = decode != nullptr && std::strcmp(decode, "htslib") == 0;
  htsFile* file = reader_->readers[0].file;
  // The text is opened a second time: only a regular file can be.
  struct stat status;
  const bool regular = stat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  if (file->format.format == vcf && regular && !htslibRecords)
    return ReadSitesText(columns, selection);
  return ReadSitesHtslib(columns, selection);
}

SiteTable CVcfInput::ReadSitesHtslib(const std::vector<int>& columns,
                                     const SiteSelection& selection) {
  SiteTable table;
  ReadCounts& counts = table.counts;
  bcf_hdr_t* header = bcf_sr_get_header(reader_.get(), 0);
  const int headerSamples = bcf_hdr_nsamples(header);
  htsFile* file = reader_->readers[0].file;
  // Read through an index, only part of the file is read: no total then.
  const std::uint64_t totalBytes = wholeFile_ || !hasRange_ ? FileSize(path_) : 0;
  orvsnp::CProgress progress("Reading " + path_ + (totalBytes > 0 ? ", bytes" : ""), totalBytes);
  std::uint64_t bytesShown = 0;
  std::string lastContig;  // of the last record read, for a failure after it
  std::int64_t lastPosition = 0;
  GenotypeBuffer genotypes;
  int valueCount = 0;
  RecordFields fields;
  while (bcf_sr_next_line(reader_.get())) {
    bcf1_t* record = bcf_sr_get_line(reader_.get(), 0);
    const std::uint64_t bytes = BytesRead(file);
    if (bytes > bytesShown) {
      progress.Advance(bytes - bytesShown);
      bytesShown = bytes;
    }
    fields.chromosome = bcf_seqname(header, record);
    fields.position = record->pos + 1;
    lastContig = fields.chromosome;
    lastPosition = fields.position;
    bcf_unpack(record, BCF_UN_STR);
    fields.id = record->d.id;
    fields.alleleCount = record->n_allele;
    fields.ref = record->n_allele > 0 ? record->d.allele[0] : "";
    fields.alt = record->n_allele > 1 ? record->d.allele[1] : "";
    SiteCalls site;
    const auto hasGenotypes = [&] {
      valueCount = bcf_get_genotypes(header, record, &genotypes.values, &genotypes.room);
      return valueCount > 0 && headerSamples > 0;
    };
    if (!Admit(fields, selection, hasGenotypes, table, site)) continue;
    const int ploidy = valueCount / headerSamples;
    site.calls.reserve(columns.size());
    for (int column : columns) {
      const std::int32_t* values = genotypes.values + static_cast<std::size_t>(column) * ploidy;
      const Call call = ReadCall(values, ploidy, counts);
      const std::uint8_t first = FirstAllele(call);
      const std::uint8_t second = SecondAllele(call);
      if (first == ALLELE_MISSING || second == ALLELE_MISSING) site.missingAllele = true;
      else if (first != second && IsUnphased(call)) site.unphasedHet = true;
      site.calls.push_back(call);
    }
    table.sites.push_back(std::move(site));
  }
  if (reader_->errnum) FailReading(bcf_sr_strerror(reader_->errnum), lastContig, lastPosition);
  return table;
}

namespace {

// A record kept for decoding: its site and its sample columns' text.
struct PendingCalls {
  std::size_t site;    // index in the batch's sites
  const char* text;    // the text after FORMAT's tab, in the batch's bytes
  std::size_t length;  // its length, without the line end
  int gtIndex;         // GT's place among the FORMAT keys
  int formatKeys;      // the number of FORMAT keys
};

// What a call says of its site: bit 0, an allele is missing; bit 1, it is
// heterozygous of unknown phase. By the call with its not-diploid mark.
struct CallFlags {
  std::uint8_t flags[64];
  CallFlags() {
    for (unsigned call = 0; call < 64; ++call) {
      const std::uint8_t a = FirstAllele(static_cast<Call>(call));
      const std::uint8_t b = SecondAllele(static_cast<Call>(call));
      const bool missing = a == ALLELE_MISSING || b == ALLELE_MISSING;
      flags[call] = missing ? 1 : a != b && IsUnphased(static_cast<Call>(call)) ? 2 : 0;
    }
  }
};
const CallFlags CALL_FLAGS;

// The calls of the output columns from the calls of all header columns,
// with the counts of calls written as missing and the site's flags.
void GatherCalls(const Call* byColumn, const std::vector<int>& columns, SiteCalls& site,
                 ReadCounts& counts) {
  site.calls.resize(columns.size());
  Call* calls = site.calls.data();
  unsigned seen = 0;
  for (std::size_t s = 0; s < columns.size(); ++s) {
    Call call = byColumn[static_cast<std::size_t>(columns[s])];
    const unsigned flags = CALL_FLAGS.flags[call & 63];
    seen |= flags;
    if (flags & 1) {
      if (call & NOT_DIPLOID_MARK) {
        ++counts.notDiploid;
        call = NO_CALL;
      } else if (call == NO_CALL) {
        ++counts.noCalls;
      } else {
        ++counts.halfCalls;
      }
    }
    calls[s] = call;
  }
  site.missingAllele = (seen & 1) != 0;
  site.unphasedHet = (seen & 2) != 0;
}

// Decodes the calls of `pending` into their sites, on up to `threads`
// threads, each taking a contiguous part; the counts are added up. When the
// output columns are the header's, in order, calls are decoded in place.
void DecodePending(const std::vector<PendingCalls>& pending,
                   const std::vector<std::string>& samples, const std::vector<int>& columns,
                   int threads, std::vector<SiteCalls>& sites, ReadCounts& readCounts,
                   const std::string& chromosome, const std::string& path) {
  const std::size_t headerSamples = samples.size();
  bool inPlace = columns.size() == headerSamples;
  for (std::size_t s = 0; inPlace && s < columns.size(); ++s)
    inPlace = columns[s] == static_cast<int>(s);
  const std::size_t parts = std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(threads), pending.size() / 16));
  std::vector<ReadCounts> partCounts(parts);
  // The first record of each part that cannot be read, and where.
  std::vector<std::size_t> faultRecord(parts, pending.size());
  std::vector<ColumnFault> faults(parts);
  const auto decodePart = [&](std::size_t part) {
    std::vector<Call> byColumn(inPlace ? 0 : headerSamples);
    const std::size_t first = pending.size() * part / parts;
    const std::size_t last = pending.size() * (part + 1) / parts;
    for (std::size_t i = first; i < last; ++i) {
      const PendingCalls& record = pending[i];
      SiteCalls& site = sites[record.site];
      CallSummary summary;
      if (inPlace) site.calls.resize(headerSamples);
      const ColumnFault fault = DecodeGenotypeColumns(
          record.text, record.text + record.length, record.gtIndex,
          record.formatKeys, headerSamples, inPlace ? site.calls.data() : byColumn.data(),
          inPlace ? &summary : nullptr);
      if (fault.kind != ColumnFault::NONE) {
        faultRecord[part] = i;
        faults[part] = fault;
        return;
      }
      if (!inPlace) {
        GatherCalls(byColumn.data(), columns, site, partCounts[part]);
        continue;
      }
      site.missingAllele = summary.missingAllele;
      site.unphasedHet = summary.unphasedHet;
      ReadCounts& counts = partCounts[part];
      counts.noCalls += summary.noCalls;
      counts.halfCalls += summary.halfCalls;
      counts.notDiploid += summary.notDiploid;
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t part = 1; part < parts; ++part) workers.emplace_back(decodePart, part);
  decodePart(0);
  for (std::thread& worker : workers) worker.join();
  for (std::size_t part = 0; part < parts; ++part) {
    if (faultRecord[part] == pending.size()) continue;
    const SiteCalls& site = sites[pending[faultRecord[part]].site];
    const ColumnFault& fault = faults[part];
    std::string detail;
    if (fault.kind == ColumnFault::MISSING_COLUMNS)
      detail = "the record has " + std::to_string(fault.column) + " of the " +
               std::to_string(headerSamples) + " sample columns";
    else
      detail = "sample " + samples[fault.column] + ": " +
               (fault.kind == ColumnFault::NOT_GT ? "its GT is no genotype"
                                                  : "more subfields than FORMAT names");
    throw orvsnp::CFailure("cannot read " + path + ": " + bcf_sr_strerror(vcf_parse_error) +
                           " at " + chromosome + ":" + std::to_string(site.pos) + " (" +
                           detail + ")");
  }
  for (const ReadCounts& counts : partCounts) {
    readCounts.noCalls += counts.noCalls;
    readCounts.halfCalls += counts.halfCalls;
    readCounts.notDiploid += counts.notDiploid;
  }
}

// The records of a stretch of the file: its bytes (lines are split in place),
// the sites kept from them and their sample columns still to decode.
struct Batch {
  std::vector<char> bytes;
  std::vector<SiteCalls> sites;
  std::vector<PendingCalls> pending;
};

// Decodes batches while the next one is read: on a thread of its own with
// `threads` above 1 (decoding on threads - 1), else on the reading thread
// when the next batch has been read, so that what happens, and which failure
// comes first, does not depend on the number of threads.
class CBatchDecoder {
 public:
  CBatchDecoder(const std::vector<std::string>& samples, const std::vector<int>& columns,
                int threads, const std::string& path)
      : samples_(samples), columns_(columns), threads_(threads), path_(path) {}
  ~CBatchDecoder() {
    if (worker_.joinable()) worker_.join();
  }
  CBatchDecoder(const CBatchDecoder&) = delete;
  CBatchDecoder& operator=(const CBatchDecoder&) = delete;

  // Starts decoding `batch`; the batch given before must be finished.
  void Start(Batch& batch, const std::string& chromosome) {
    batch_ = &batch;
    chromosome_ = chromosome;
    failure_ = nullptr;
    if (threads_ > 1) worker_ = std::thread([this] { Decode(); });
  }
  // Waits for the batch started last (if any), moves its sites to the end of
  // `table`'s and adds its counts, or throws its failure.
  void Finish(SiteTable& table) {
    if (batch_ == nullptr) return;
    if (threads_ > 1)
      worker_.join();
    else
      Decode();
    Batch& batch = *batch_;
    batch_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
    table.counts.noCalls += counts_.noCalls;
    table.counts.halfCalls += counts_.halfCalls;
    table.counts.notDiploid += counts_.notDiploid;
    counts_ = ReadCounts();
    for (SiteCalls& site : batch.sites) table.sites.push_back(std::move(site));
    batch.sites.clear();
    batch.pending.clear();
  }

 private:
  void Decode() {
    try {
      DecodePending(batch_->pending, samples_, columns_, threads_ > 1 ? threads_ - 1 : 1,
                    batch_->sites, counts_, chromosome_, path_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  const std::vector<std::string>& samples_;
  const std::vector<int>& columns_;
  const int threads_;
  const std::string path_;
  Batch* batch_ = nullptr;
  std::string chromosome_;
  ReadCounts counts_;
  std::exception_ptr failure_;
  std::thread worker_;
};

// Splits a record line at its first count - 1 tabs (each becomes a '\0'):
// fields[i] starts field i, the last one taken runs to the end of the line.
// Returns the number of fields found.
std::size_t SplitFields(char* line, std::size_t length, char** fields, std::size_t count,
                        std::size_t* lengths) {
  char* p = line;
  char* const end = line + length;
  for (std::size_t n = 0; n < count; ++n) {
    fields[n] = p;
    const std::size_t left = static_cast<std::size_t>(end - p);
    char* tab = n + 1 == count ? nullptr : static_cast<char*>(std::memchr(p, '\t', left));
    if (tab == nullptr) {
      lengths[n] = static_cast<std::size_t>(end - p);
      return n + 1;
    }
    *tab = '\0';
    lengths[n] = static_cast<std::size_t>(tab - p);
    p = tab + 1;
  }
  return count;
}

// GT's place among the ':'-separated keys of FORMAT (-1 when it has none)
// and the number of keys.
int GenotypeKeyIndex(const char* format, int& keys) {
  int index = -1;
  keys = 0;
  const char* p = format;
  while (true) {
    const char* stop = p;
    while (*stop != '\0' && *stop != ':') ++stop;
    if (stop - p == 2 && p[0] == 'G' && p[1] == 'T' && index < 0) index = keys;
    ++keys;
    if (*stop == '\0') return index;
    p = stop + 1;
  }
}

}  // namespace

SiteTable CVcfInput::ReadSitesText(const std::vector<int>& columns,
                                   const SiteSelection& selection) {
  SiteTable table;
  htsFile* file = hts_open(path_.c_str(), "r");
  if (file == nullptr) FailReading(std::strerror(errno), "", 0);
  struct Closer {
    htsFile* file;
    bcf_hdr_t* header = nullptr;
    tbx_t* index = nullptr;
    hts_itr_t* iterator = nullptr;
    ~Closer() {
      if (iterator) hts_itr_destroy(iterator);
      if (index) tbx_destroy(index);
      if (header) bcf_hdr_destroy(header);
      hts_close(file);
    }
  } open{file};
  // (htslib's decompression threads are left out: on text they cost more
  // than they give, measured against decoding on the threads instead.)
  open.header = bcf_hdr_read(file);
  if (open.header == nullptr) FailReading(bcf_sr_strerror(header_error), "", 0);
  const std::size_t headerSamples = static_cast<std::size_t>(bcf_hdr_nsamples(open.header));
  const bool throughIndex = hasRange_ && !wholeFile_;
  bool seeked = false;
  if (throughIndex) {
    open.index = tbx_index_load3(path_.c_str(), nullptr, HTS_IDX_SILENT_FAIL);
    if (open.index == nullptr) FailReading(bcf_sr_strerror(idx_load_failed), "", 0);
    ContigRange named = range_;
    named.contig = contig_;
    open.iterator = tbx_itr_querys(open.index, named.Text().c_str());
    // The records from the first the index names for the range on are read
    // in file order, up to the first past the range.
    if (open.iterator != nullptr && open.iterator->n_off > 0) {
      if (!file->is_bgzf || bgzf_seek(file->fp.bgzf, open.iterator->off[0].u, SEEK_SET) < 0)
        FailReading(bcf_sr_strerror(bcf_read_error), "", 0);
      seeked = true;
    }
  }
  const std::uint64_t totalBytes = wholeFile_ || !hasRange_ ? FileSize(path_) : 0;
  orvsnp::CProgress progress("Reading " + path_ + (totalBytes > 0 ? ", bytes" : ""), totalBytes);
  std::uint64_t bytesShown = 0;
  std::string lastContig;
  std::int64_t lastPosition = 0;
  RecordFields fields;
  bool contigSeen = false;
  bool pastRange = false;  // read through the index: a record after the range was met
  // One record line [line, end) of `batch`: kept or counted.
  const auto takeLine = [&](char* line, char* end, Batch& batch) {
    if (end != line && end[-1] == '\r') --end;  // a CRLF line end
    if (line == end || line[0] == '#') return;
    char* field[10] = {};
    std::size_t length[10] = {};
    const std::size_t count =
        SplitFields(line, static_cast<std::size_t>(end - line), field, 10, length);
    if (count < 8) FailReading(bcf_sr_strerror(vcf_parse_error), lastContig, lastPosition);
    fields.chromosome.assign(field[0], length[0]);
    char* positionEnd = nullptr;
    const long long position = std::strtoll(field[1], &positionEnd, 10);
    if (positionEnd == field[1] || *positionEnd != '\0' || position < 1)
      FailReading(bcf_sr_strerror(vcf_parse_error), lastContig, lastPosition);
    fields.position = position;
    lastContig = fields.chromosome;
    lastPosition = fields.position;
    if (throughIndex) {
      if (fields.chromosome != contig_) {
        pastRange = contigSeen;
        return;
      }
      contigSeen = true;
      if (fields.position > range_.to) {
        pastRange = true;
        return;
      }
      if (fields.position < range_.from) return;
    }
    fields.id = field[2];
    fields.ref = field[3];
    // ALT: '.' is none, else one allele per comma-separated item.
    char* alt = field[4];
    int alleleCount = 1;
    if (!(alt[0] == '.' && alt[1] == '\0')) {
      alleleCount = 2;
      for (char* p = alt; *p != '\0'; ++p)
        if (*p == ',') ++alleleCount;
    }
    fields.alleleCount = alleleCount;
    fields.alt = alt;
    int gtIndex = -1;
    int formatKeys = 0;
    const auto hasGenotypes = [&] {
      if (count < 9 || headerSamples == 0) return false;
      gtIndex = GenotypeKeyIndex(field[8], formatKeys);
      return gtIndex >= 0;
    };
    SiteCalls site;
    if (!Admit(fields, selection, hasGenotypes, table, site)) return;
    batch.sites.push_back(std::move(site));
    batch.pending.push_back({batch.sites.size() - 1, count < 10 ? end : field[9],
                             count < 10 ? 0 : length[9], gtIndex, formatKeys});
  };
  // The decompressed text is read by stretches of STRETCH bytes; the lines
  // of one stretch are decoded while the next is read.
  const std::size_t STRETCH = std::size_t{4} << 20;
  Batch batches[2];
  int current = 0;
  std::size_t carried = 0;  // bytes of a line begun in the stretch before
  CBatchDecoder decoder(sampleNames_, columns, threads_, path_);
  bool ended = throughIndex && !seeked;  // the index holds no record of the range
  while (!ended && !pastRange) {
    Batch& batch = batches[current];
    if (batch.bytes.size() < carried + STRETCH) batch.bytes.resize(carried + STRETCH);
    char* const start = batch.bytes.data();
    const ssize_t got = file->is_bgzf ? bgzf_read(file->fp.bgzf, start + carried, STRETCH)
                                      : hread(file->fp.hfile, start + carried, STRETCH);
    if (got < 0) FailReading(bcf_sr_strerror(bcf_read_error), lastContig, lastPosition);
    ended = got == 0;
    const std::uint64_t bytes = BytesRead(file);
    if (bytes > bytesShown) {
      progress.Advance(bytes - bytesShown);
      bytesShown = bytes;
    }
    char* line = start;
    char* const filled = start + carried + got;
    while (!pastRange) {
      char* newline = static_cast<char*>(
          std::memchr(line, '\n', static_cast<std::size_t>(filled - line)));
      if (newline == nullptr) break;
      takeLine(line, newline, batch);
      line = newline + 1;
    }
    if (ended && !pastRange && line != filled) {  // a last line without line end
      takeLine(line, filled, batch);
      line = filled;
    }
    decoder.Finish(table);
    Batch& next = batches[1 - current];
    carried = pastRange ? 0 : static_cast<std::size_t>(filled - line);
    if (next.bytes.size() < carried + STRETCH) next.bytes.resize(carried + STRETCH);
    std::memcpy(next.bytes.data(), line, carried);
    decoder.Start(batch, table.chromosome);
    current = 1 - current;
  }
  decoder.Finish(table);
  if (file->is_bgzf && bgzf_check_EOF(file->fp.bgzf) == 0)
    FailReading(bcf_sr_strerror(no_eof), lastContig, lastPosition);
  return table;
}

}  // namespace tagconvert
