#include "convert/VcfInput.h"

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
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

#include "SnpData/SnpData.h"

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
std::uint8_t AlleleOf(std::int32_t value) {
  if (bcf_gt_is_missing(value)) return ALLELE_MISSING;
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
    if (!bcf_gt_is_missing(values[length])) ++present;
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
  if (threads > 1) bcf_sr_set_threads(reader_.get(), threads);
}

SiteTable CVcfInput::ReadSites(const std::vector<int>& columns, const SiteSelection& selection) {
  SiteTable table;
  ReadCounts& counts = table.counts;
  bcf_hdr_t* header = bcf_sr_get_header(reader_.get(), 0);
  const int headerSamples = bcf_hdr_nsamples(header);
  const std::string canonicalContig = CanonicalContig(contig_);
  htsFile* file = reader_->readers[0].file;
  // Read through an index, only part of the file is read: no total then.
  const std::uint64_t totalBytes = wholeFile_ || !hasRange_ ? FileSize(path_) : 0;
  orvsnp::CProgress progress("Reading " + path_ + (totalBytes > 0 ? ", bytes" : ""), totalBytes);
  std::uint64_t bytesShown = 0;
  std::string lastContig;  // of the last record read, for a failure after it
  std::int64_t lastPosition = 0;
  GenotypeBuffer genotypes;
  while (bcf_sr_next_line(reader_.get())) {
    bcf1_t* record = bcf_sr_get_line(reader_.get(), 0);
    const std::uint64_t bytes = BytesRead(file);
    if (bytes > bytesShown) {
      progress.Advance(bytes - bytesShown);
      bytesShown = bytes;
    }
    const std::string chromosome = bcf_seqname(header, record);
    const std::int64_t position = record->pos + 1;
    lastContig = chromosome;
    lastPosition = position;
    if (wholeFile_ && hasRange_) {
      const bool sameContig = contigKnown_ ? chromosome == contig_
                                           : CanonicalContig(chromosome) == canonicalContig;
      if (!sameContig || !range_.Contains(position)) {
        if (!sameContig && table.otherContigs.size() < 9) table.otherContigs.insert(chromosome);
        continue;
      }
    }
    ++counts.records;
    bcf_unpack(record, BCF_UN_STR);
    const std::string id = record->d.id;
    const std::string name = id == "." ? chromosome + ":" + std::to_string(position) : id;
    if (selection.snpList != nullptr && !selection.snpList->Lists(name, chromosome, position)) {
      ++counts.notListed;
      continue;
    }
    const bool inShard = selection.shard == nullptr || selection.shard->Contains(position);
    std::uint64_t arrays = 0;
    for (std::size_t a = 0; a < selection.arrays.size(); ++a)
      if (selection.arrays[a]->Lists(name, chromosome, position)) arrays |= std::uint64_t{1} << a;
    const bool onArray = arrays != 0;
    if (!inShard && !onArray) {
      ++counts.notOnArray;
      continue;
    }
    if (record->n_allele < 2) {
      ++counts.noAlt;
      continue;
    }
    if (record->n_allele > 2) {
      ++counts.multiAllelic;
      continue;
    }
    const char* ref = record->d.allele[0];
    const char* alt = record->d.allele[1];
    if (!IsNucleotide(ref) || !IsNucleotide(alt) || UpperBase(ref) == UpperBase(alt)) {
      ++counts.notSnp;
      continue;
    }
    if (IsDigitCode(ref) || IsDigitCode(alt)) ++counts.digitAlleles;
    const int valueCount = bcf_get_genotypes(header, record, &genotypes.values, &genotypes.room);
    if (valueCount <= 0 || headerSamples == 0) {
      ++counts.noGenotypes;
      continue;
    }
    if (table.chromosome.empty())
      table.chromosome = chromosome;
    else if (chromosome != table.chromosome)
      throw orvsnp::CFailure("SNPs on more than one chromosome (" + table.chromosome +
                             " and " + chromosome +
                             "): a panel holds one chromosome; convert one at a time "
                             "with --region");
    const int ploidy = valueCount / headerSamples;
    SiteCalls site;
    site.name = name;
    site.pos = position;
    site.ref = UpperBase(ref);
    site.alt = UpperBase(alt);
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
    site.inShard = inShard;
    site.onArray = onArray;
    site.arrays = arrays;
    if (selection.snpList != nullptr) selection.snpList->MarkFound(name, chromosome, position);
    for (std::size_t a = 0; a < selection.arrays.size(); ++a)
      if ((arrays >> a) & 1) selection.arrays[a]->MarkFound(name, chromosome, position);
    table.sites.push_back(std::move(site));
  }
  if (reader_->errnum) {
    std::string message = ReaderError(path_, reader_.get());
    if (!lastContig.empty())
      message += " (after the record at " + lastContig + ":" + std::to_string(lastPosition) + ")";
    throw orvsnp::CFailure(message);
  }
  return table;
}

}  // namespace tagconvert
