// Reading the SNPs of a VCF or BCF file through htslib.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/ContigRange.h"
#include "convert/SiteCalls.h"
#include "convert/SiteList.h"

struct bcf_srs_t;

namespace tagconvert {

// What ReadSites keeps, beyond the checks of the alleles and calls.
struct SiteSelection {
  CSiteList* snpList = nullptr;        // only the SNPs it lists
  const ContigRange* shard = nullptr;  // a shard: reference SNPs lie within it
  std::vector<CSiteList*> arrays;      // with a shard: their sites are kept also outside it
};

// An open VCF/BCF file, optionally limited to one stretch of a contig. With a
// stretch, the file's index (.tbi or .csi) is used when there is one; without
// one, the whole file is read and records outside the stretch are passed
// over. htslib writes no message of its own (main turns its log off); what
// goes wrong is said in the failures and warnings of this class.
class CVcfInput {
 public:
  // Fails when the file cannot be opened or its header read, and when the
  // file names its contigs and none is the range's contig, with or without
  // "chr". `range` may be null: the whole file.
  CVcfInput(const std::string& path, const ContigRange* range);
  CVcfInput(const CVcfInput&) = delete;
  CVcfInput& operator=(const CVcfInput&) = delete;

  // Reads on `threads` threads: for VCF text, the reading thread and
  // threads - 1 decoding the records read before; for BCF, htslib's
  // decompression threads.
  void SetThreads(int threads);

  // The sample names of the header, in header order.
  const std::vector<std::string>& SampleNames() const { return sampleNames_; }
  // True when a region was given and no index could be used for it.
  bool ReadsWholeFile() const { return wholeFile_; }
  // The file's name for the range's contig ("10" for a range on "chr10");
  // empty without a range.
  const std::string& Contig() const { return contig_; }
  // The contigs the header or the index name (empty when neither does).
  const std::vector<std::string>& ContigNames() const { return contigNames_; }

  // Reads every record once. Keeps biallelic SNPs whose two alleles are
  // single bases A, C, G or T (either case), that have a GT field and that
  // `selection` keeps; every other record is counted under its reason.
  // `columns` are the header positions of the output samples, in output
  // order. Fails when kept SNPs lie on two chromosomes (a panel holds one
  // sequence) and when the file cannot be read to its end. Shows a progress
  // line while it reads when standard error is a terminal.
  // A VCF text file is decoded straight from its text (by stretches of 4 MB,
  // each decoded while the next is read), a BCF file through htslib's records;
  // TAGREACH_VCF_DECODE=htslib in the environment takes htslib's records for
  // text too (the reference the direct decoding is tested against).
  SiteTable ReadSites(const std::vector<int>& columns, const SiteSelection& selection);

 private:
  // The fields of one record that decide whether it is kept.
  struct RecordFields {
    std::string chromosome;
    std::int64_t position = 0;
    const char* id = ".";
    int alleleCount = 0;
    const char* ref = "";
    const char* alt = "";
  };
  // The checks of one record, as the reasons of ReadCounts give them; fills
  // the site's name, position, alleles and array flags when it is kept.
  // hasGenotypes() tells whether the record has GT values.
  template <class HasGenotypes>
  bool Admit(const RecordFields& record, const SiteSelection& selection,
             HasGenotypes hasGenotypes, SiteTable& table, SiteCalls& site) const;
  SiteTable ReadSitesHtslib(const std::vector<int>& columns, const SiteSelection& selection);
  SiteTable ReadSitesText(const std::vector<int>& columns, const SiteSelection& selection);
  // A failure reading the file, after the record last read when there is one.
  [[noreturn]] void FailReading(const std::string& reason, const std::string& lastContig,
                                std::int64_t lastPosition) const;

  std::string path_;
  struct ReaderDeleter {
    void operator()(bcf_srs_t* reader) const;
  };
  std::unique_ptr<bcf_srs_t, ReaderDeleter> reader_;
  bool hasRange_ = false;
  ContigRange range_;
  std::string contig_;
  bool contigKnown_ = false;  // contig_ is a name the file gave, not the one asked for
  bool wholeFile_ = false;
  std::vector<std::string> sampleNames_;
  std::vector<std::string> contigNames_;
  int threads_ = 1;
};

}  // namespace tagconvert
