#include "convert/VcfInput.h"

#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "SnpData/SnpData.h"

namespace tagconvert {

namespace {

bool IsNucleotide(const char* allele) {
  if (allele[0] == '\0' || allele[1] != '\0') return false;
  const char base = static_cast<char>(std::toupper(static_cast<unsigned char>(allele[0])));
  return base == 'A' || base == 'C' || base == 'G' || base == 'T';
}

char UpperBase(const char* allele) {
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

}  // namespace

void CVcfInput::ReaderDeleter::operator()(bcf_srs_t* reader) const { bcf_sr_destroy(reader); }

CVcfInput::CVcfInput(const std::string& path, const std::string& region) : path_(path) {
  // A file that cannot be opened is reported here with the system's reason;
  // htslib would print a message of its own first.
  if (std::FILE* probe = std::fopen(path.c_str(), "rb"))
    std::fclose(probe);
  else
    throw orvsnp::CFailure("cannot read " + path + ": " + std::strerror(errno));
  reader_.reset(bcf_sr_init());
  if (!region.empty()) {
    // Only records whose position lies in the region, with or without index.
    bcf_sr_set_opt(reader_.get(), BCF_SR_REGIONS_OVERLAP, 0);
    if (bcf_sr_set_regions(reader_.get(), region.c_str(), 0) < 0)
      throw orvsnp::CFailure("invalid region " + region);
  }
  if (!bcf_sr_add_reader(reader_.get(), path.c_str())) {
    const bool noIndex = reader_->errnum == idx_load_failed || reader_->errnum == not_bgzf;
    if (region.empty() || !noIndex) throw orvsnp::CFailure(ReaderError(path, reader_.get()));
    // No index: stream the whole file and keep the records in the region.
    reader_.reset(bcf_sr_init());
    wholeFile_ = true;
    if (bcf_sr_set_targets(reader_.get(), region.c_str(), 0, 0) < 0)
      throw orvsnp::CFailure("invalid region " + region);
    if (!bcf_sr_add_reader(reader_.get(), path.c_str()))
      throw orvsnp::CFailure(ReaderError(path, reader_.get()));
  }
  const bcf_hdr_t* header = bcf_sr_get_header(reader_.get(), 0);
  for (int i = 0; i < bcf_hdr_nsamples(header); ++i)
    sampleNames_.push_back(header->samples[i]);
}

SiteTable CVcfInput::ReadSites(const std::vector<int>& columns,
                               const std::vector<std::string>& snpList) {
  SiteTable table;
  ReadCounts& counts = table.counts;
  const std::set<std::string> listed(snpList.begin(), snpList.end());
  std::set<std::string> listedFound;
  bcf_hdr_t* header = bcf_sr_get_header(reader_.get(), 0);
  const int headerSamples = bcf_hdr_nsamples(header);
  GenotypeBuffer genotypes;
  while (bcf_sr_next_line(reader_.get())) {
    bcf1_t* record = bcf_sr_get_line(reader_.get(), 0);
    ++counts.records;
    bcf_unpack(record, BCF_UN_STR);
    const std::string chromosome = bcf_seqname(header, record);
    const std::int64_t position = record->pos + 1;
    const std::string id = record->d.id;
    const std::string name = id == "." ? chromosome + ":" + std::to_string(position) : id;
    if (!listed.empty() && listed.count(name) == 0) {
      ++counts.notListed;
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
    if (!listed.empty()) listedFound.insert(name);
    table.sites.push_back(std::move(site));
  }
  if (reader_->errnum) throw orvsnp::CFailure(ReaderError(path_, reader_.get()));
  table.listedNotFound = listed.size() - listedFound.size();
  return table;
}

}  // namespace tagconvert
