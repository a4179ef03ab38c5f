// Reading the SNPs of a VCF or BCF file through htslib.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/SiteCalls.h"

struct bcf_srs_t;

namespace tagconvert {

// An open VCF/BCF file, optionally limited to one region. With a region, the
// file's index (.tbi or .csi) is used when there is one; without one, the
// whole file is read and records outside the region are passed over.
class CVcfInput {
 public:
  // Fails when the file cannot be opened or its header read.
  CVcfInput(const std::string& path, const std::string& region);
  CVcfInput(const CVcfInput&) = delete;
  CVcfInput& operator=(const CVcfInput&) = delete;

  // The sample names of the header, in header order.
  const std::vector<std::string>& SampleNames() const { return sampleNames_; }
  // True when a region was given and no index could be used for it.
  bool ReadsWholeFile() const { return wholeFile_; }

  // Reads every record once. Keeps biallelic SNPs whose two alleles are
  // single bases A, C, G or T (either case), that have a GT field and, when
  // snpList is not empty, whose name is in it; every other record is counted
  // under its reason. `columns` are the header positions of the output
  // samples, in output order. Fails when kept SNPs lie on two chromosomes
  // (a panel holds one sequence) and when the file cannot be read to its end.
  SiteTable ReadSites(const std::vector<int>& columns, const std::vector<std::string>& snpList);

 private:
  std::string path_;
  struct ReaderDeleter {
    void operator()(bcf_srs_t* reader) const;
  };
  std::unique_ptr<bcf_srs_t, ReaderDeleter> reader_;
  bool wholeFile_ = false;
  std::vector<std::string> sampleNames_;
};

}  // namespace tagconvert
