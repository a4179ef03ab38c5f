/*
 * Turns the decoded calls of a list of sites into panel files in linkage, PLINK .bed, Broad and
 * Oxford layout. Each writer walks the samples in sheet order and finds a sample's call at its
 * slot in the site's calls, so all files of a panel agree in sample and site order. The linkage
 * and .bed writers keep every site they are given; the two haplotype writers first filter the
 * sites and count what they drop. Output goes through CPanelFile, which either completes each file
 * by itself or leaves it finished in a CPanelFiles until PutInPlace commits the whole group.
 */
#include "convert/PanelWriters.h"

#include <algorithm>
#include <set>

#include "SnpData/RunSupport.h"

namespace tagconvert {

namespace {

// Linkage allele codes of the nucleotides.
char LinkageCode(char base) {
  // Everything but A, C and G gets '4', even the '0' that BaseOf gives for a missing allele, so
  // callers must sort out missing alleles first.
  switch (base) {
    case 'A': return '1';
    case 'C': return '2';
    case 'G': return '3';
    default: return '4';
  }
}

// The base an allele stands for; '0', the phased readers' missing allele,
// for a missing one.
char BaseOf(const SiteCalls& site, std::uint8_t allele) {
  return allele == ALLELE_REF ? site.ref : allele == ALLELE_ALT ? site.alt : '0';
}

// Flag 1 when no list was given or the list names the SNP.
int Flag(const std::set<std::string>& listed, const std::string& name) {
  // An empty set flags every SNP, so no list means no restriction.
  return listed.empty() || listed.count(name) != 0 ? 1 : 0;
}

// A panel file: held for `later`, or a writer of its own put in place by
// Close.
class CPanelFile {
 public:
  CPanelFile(const std::string& path, CPanelFiles* later) : later_(later) {
    if (later == nullptr)
      own_.reset(new orvsnp::CReportWriter(path));
    // With `later`, the writer belongs to that list and own_ stays empty; the list must outlive
    // this object.
    writer_ = later == nullptr ? own_.get() : &later->Open(path);
  }
  orvsnp::CReportWriter& operator*() { return *writer_; }
  orvsnp::CReportWriter* operator->() { return writer_; }
  void Close() {
    if (later_ == nullptr)
      writer_->Close();
    else
      writer_->Finish();
  }

 private:
  CPanelFiles* later_;
  std::unique_ptr<orvsnp::CReportWriter> own_;
  orvsnp::CReportWriter* writer_;
};

// The .bed codes of two calls (first call in the low bits), by the four
// allele bits of each, for A1 the reference allele [0] or the alternate [1]:
// 00 two A1, 01 missing, 10 heterozygous, 11 two A2.
struct BedCodes {
  // For example, with the reference as A1, a heterozygous first call (2) and a second call with
  // two alternates (3) give 2 | 3 << 2 = 14.
  std::uint8_t pair[2][256];
  BedCodes() {
    for (int a1 = 0; a1 < 2; ++a1) {
      std::uint8_t code[16];
      for (unsigned call = 0; call < 16; ++call) {
        const std::uint8_t a = FirstAllele(static_cast<Call>(call));
        const std::uint8_t b = SecondAllele(static_cast<Call>(call));
        // The order of the tests matters: a half call has two different alleles and would pass for
        // heterozygous if missing were not tested first.
        code[call] = a >= ALLELE_MISSING || b >= ALLELE_MISSING ? 1 : a != b ? 2 : a == a1 ? 0 : 3;
      }
      for (unsigned both = 0; both < 256; ++both)
        pair[a1][both] = static_cast<std::uint8_t>(code[both & 15] | code[both >> 4] << 2);
    }
  }
};
const BedCodes BED_CODES;

void WritePedigree(orvsnp::CReportWriter& out, const PedigreeColumns& pedigree) {
  // The six leading columns shared by .ped and .fam, without a separator or line end after the
  // last, since .ped goes on with genotypes and .fam does not.
  out.Text(pedigree.familyID).Char(' ').Text(pedigree.individualID).Char(' ');
  out.Text(pedigree.fatherID).Char(' ').Text(pedigree.motherID).Char(' ');
  out.Char(pedigree.sex).Char(' ').Char(pedigree.phenotype);
}

}  // namespace

orvsnp::CReportWriter& CPanelFiles::Open(const std::string& path) {
  // Each writer is an object of its own on the heap, so references handed out earlier stay valid
  // while the list grows, until PutInPlace clears it.
  files_.emplace_back(new orvsnp::CReportWriter(path));
  return *files_.back();
}

void CPanelFiles::PutInPlace() {
  // Lives to the end of the function and so spans all commits, which run in the order the files
  // were opened.
  const orvsnp::CCleanupSignalsHeld held;
  for (auto& file : files_) file->Commit();
  files_.clear();
}

PanelCounts WriteLinkagePanel(const std::string& prefix, const SampleSheet& sheet,
                              const std::vector<const SiteCalls*>& sites, CPanelFiles* later) {
  CPanelFile info(prefix + ".info", later);
  for (const SiteCalls* site : sites)
    info->Text(site->name).Char('\t').Integer(site->pos).Char('\n');
  info.Close();

  CPanelFile pedFile(prefix + ".ped", later);
  orvsnp::CReportWriter& ped = *pedFile;
  orvsnp::CProgress progress("Writing " + prefix + ".ped", sheet.samples.size());
  for (std::size_t j = 0; j < sheet.samples.size(); ++j) {
    WritePedigree(ped, sheet.samples[j].pedigree);
    const std::size_t slot = sheet.samples[j].slot;
    for (const SiteCalls* site : sites) {
      const Call call = site->calls[slot];
      const std::uint8_t first = FirstAllele(call);
      const std::uint8_t second = SecondAllele(call);
      // A half call is written as wholly missing here: .ped gets "0 0" even if one allele is
      // known. The test also keeps '0' away from LinkageCode.
      if (first == ALLELE_MISSING || second == ALLELE_MISSING) {
        ped.Text(" 0 0");
        continue;
      }
      ped.Char(' ').Char(LinkageCode(BaseOf(*site, first)));
      ped.Char(' ').Char(LinkageCode(BaseOf(*site, second)));
    }
    ped.Char('\n');
    progress.Advance(1);
  }
  pedFile.Close();
  PanelCounts counts;
  counts.snps = sites.size();
  return counts;
}

PanelCounts WriteBedPanel(const std::string& prefix, const std::string& chromosome,
                          const SampleSheet& sheet, const std::vector<const SiteCalls*>& sites,
                          CPanelFiles* later) {
  const std::vector<OutputSample>& samples = sheet.samples;
  CPanelFile fam(prefix + ".fam", later);
  for (const OutputSample& sample : samples) {
    WritePedigree(*fam, sample.pedigree);
    fam->Char('\n');
  }
  fam.Close();

  CPanelFile bim(prefix + ".bim", later);
  CPanelFile bed(prefix + ".bed", later);
  // The .bed signature and the mode byte 1: one row per SNP, holding all samples. The rows must
  // therefore follow the order of the .bim lines.
  bed->Bytes("\x6c\x1b\x01", 3);
  // Four samples to a byte, rounded up: 5 samples take 2 bytes.
  const std::size_t rowBytes = (samples.size() + 3) / 4;
  std::vector<char> row(rowBytes);
  // Sample j's call is call j of every site (one population of the input's
  // samples in their order).
  bool inOrder = true;
  // Lets the packing loop below read the calls in sequence instead of looking up each slot.
  for (std::size_t j = 0; j < samples.size() && inOrder; ++j) inOrder = samples[j].slot == j;
  for (const SiteCalls* site : sites) {
    // A1: the first allele of the first complete call.
    std::uint8_t first = ALLELE_MISSING;
    for (const OutputSample& sample : samples) {
      const Call call = site->calls[sample.slot];
      if (FirstAllele(call) != ALLELE_MISSING && SecondAllele(call) != ALLELE_MISSING) {
        first = FirstAllele(call);
        break;
      }
    }
    // No complete call at this site: every code is 01 whichever allele is A1, but .bim still needs
    // two distinct alleles.
    if (first == ALLELE_MISSING) first = ALLELE_ALT;
    const std::uint8_t second = first == ALLELE_REF ? ALLELE_ALT : ALLELE_REF;
    bim->Text(chromosome).Char('\t').Text(site->name).Text("\t0\t").Integer(site->pos);
    bim->Char('\t').Char(BaseOf(*site, first)).Char('\t').Char(BaseOf(*site, second)).Char('\n');
    // Two bits per call, two calls at a time: by their four allele bits each.
    const std::uint8_t* pairCode = BED_CODES.pair[first == ALLELE_REF ? 0 : 1];
    const Call* calls = site->calls.data();
    const std::size_t full = samples.size() / 4;
    if (inOrder) {
      for (std::size_t i = 0; i < full; ++i) {
        const Call* four = calls + 4 * i;
        // The mask drops the bits above the alleles, such as the phase, which .bed cannot hold.
        // With the reference as A1, calls 0|0, 0|1, ./. and 1|1 have codes 0, 2, 1 and 3, so the
        // byte is 0 + 8 + 16 + 192 = 216.
        row[i] = static_cast<char>(pairCode[(four[0] & 15) | (four[1] & 15) << 4] |
                                   pairCode[(four[2] & 15) | (four[3] & 15) << 4] << 4);
      }
    } else {
      for (std::size_t i = 0; i < full; ++i) {
        const OutputSample* four = &samples[4 * i];
        row[i] = static_cast<char>(
            pairCode[(calls[four[0].slot] & 15) | (calls[four[1].slot] & 15) << 4] |
            pairCode[(calls[four[2].slot] & 15) | (calls[four[3].slot] & 15) << 4] << 4);
      }
    }
    if (full < rowBytes) {
      unsigned last = 0;
      // The one to three samples left over. Each looks up a pair whose second call is 0, and & 3
      // keeps only its own code; unused high bits stay 0.
      for (std::size_t j = 4 * full; j < samples.size(); ++j)
        last |= static_cast<unsigned>(pairCode[calls[samples[j].slot] & 15] & 3) << ((j & 3) * 2);
      row[full] = static_cast<char>(last);
    }
    bed->Bytes(row.data(), row.size());
  }
  bim.Close();
  bed.Close();
  PanelCounts counts;
  counts.snps = sites.size();
  return counts;
}

PanelCounts WriteBroadPanel(const std::string& prefix, const SampleSheet& sheet,
                            const std::vector<SiteCalls>& sites,
                            const std::vector<std::string>& targets,
                            const std::vector<std::string>& predictors, CPanelFiles* later) {
  PanelCounts counts;
  std::vector<const SiteCalls*> kept;
  for (const SiteCalls& site : sites) {
    // A haplotype row must say which chromosome carries which allele, so one heterozygous call of
    // unknown phase rules out the site for all samples.
    if (site.unphasedHet)
      ++counts.leftOutUnphased;
    else
      kept.push_back(&site);
  }
  counts.snps = kept.size();

  const std::set<std::string> targetSet(targets.begin(), targets.end());
  const std::set<std::string> predictorSet(predictors.begin(), predictors.end());
  CPanelFile snpFile(prefix + ".broad.snps", later);
  orvsnp::CReportWriter& snps = *snpFile;
  for (const SiteCalls* site : kept) {
    snps.Text(site->name).Char('\t').Integer(site->pos).Char('\t');
    snps.Integer(Flag(targetSet, site->name)).Char('\t');
    snps.Integer(Flag(predictorSet, site->name)).Char('\n');
  }
  snpFile.Close();

  CPanelFile hapFile(prefix + ".broad.haps", later);
  orvsnp::CReportWriter& haps = *hapFile;
  for (std::size_t j = 0; j < sheet.samples.size(); ++j) {
    // Two rows per sample under the same ID, first alleles and then second ones. Unlike in .ped, a
    // half call keeps its known base and only the missing one becomes '0'.
    for (int chromosome = 0; chromosome < 2; ++chromosome) {
      haps.Text(sheet.samples[j].pedigree.individualID).Text(" T");
      for (const SiteCalls* site : kept) {
        const Call call = site->calls[sheet.samples[j].slot];
        const std::uint8_t allele = chromosome == 0 ? FirstAllele(call) : SecondAllele(call);
        haps.Char(' ').Char(BaseOf(*site, allele));
      }
      haps.Char('\n');
    }
  }
  hapFile.Close();
  return counts;
}

PanelCounts WriteOxfordPanel(const std::string& prefix, const SampleSheet& sheet,
                             const std::vector<SiteCalls>& sites, CPanelFiles* later) {
  PanelCounts counts;
  std::vector<const SiteCalls*> kept;
  for (const SiteCalls& site : sites) {
    // A site with both defects counts only as unphased, so the two counts and snps add up to the
    // number of sites.
    if (site.unphasedHet)
      ++counts.leftOutUnphased;
    else if (site.missingAllele)
      ++counts.leftOutMissing;
    else
      kept.push_back(&site);
  }
  counts.snps = kept.size();

  CPanelFile snpFile(prefix + ".oxford.snps", later);
  orvsnp::CReportWriter& snps = *snpFile;
  snps.Text("position 0 1\n");
  for (const SiteCalls* site : kept)
    snps.Integer(site->pos).Char(' ').Char(site->ref).Char(' ').Char(site->alt).Char('\n');
  snpFile.Close();

  CPanelFile hapFile(prefix + ".oxford.haps", later);
  orvsnp::CReportWriter& haps = *hapFile;
  for (std::size_t j = 0; j < sheet.samples.size(); ++j) {
    for (int chromosome = 0; chromosome < 2; ++chromosome) {
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const Call call = kept[k]->calls[sheet.samples[j].slot];
        const std::uint8_t allele = chromosome == 0 ? FirstAllele(call) : SecondAllele(call);
        if (k > 0) haps.Char(' ');
        // Only reference and alternate can occur, as sites with a missing allele were left out
        // above; otherwise a missing one would read as '1'.
        haps.Char(allele == ALLELE_REF ? '0' : '1');
      }
      haps.Char('\n');
    }
  }
  hapFile.Close();
  return counts;
}

}  // namespace tagconvert
