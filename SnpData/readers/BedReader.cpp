/*
 * Loads a PLINK fileset into a panel in three steps whose order matters: the .fam lines give the
 * sample count, the .bim lines give the SNPs and their allele codes, and only with both known can
 * the .bed size be checked and its two-bit calls decoded. The allele codes stay in a local array
 * parallel to panel.snp, so the two must grow together. Genotypes are decoded in chunks of SNPs,
 * each chunk writing only to its own SNPs. The panel is filled in place, so a failure midway
 * leaves it with what was stored until then.
 */
#include "SnpData/readers/BedReader.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "SnpData/bytes/InputBytes.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/readers/ReaderMessages.h"

namespace orvsnp {
namespace bed {

namespace {

// The third byte gives the layout. IsBedFile compares only the first two, so a sample-major file
// still comes to ReadBedPanel and gets its own message there.
const unsigned char MAGIC[3] = {0x6c, 0x1b, 0x01};

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the ending.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A path without the ending is its own stem: "x.bed" and "x" both lead to "x.fam".
std::string Stem(const std::string& bedPath) {
  return EndsWith(bedPath, ".bed") ? bedPath.substr(0, bedPath.size() - 4) : bedPath;
}

// The white-space separated items of every line that holds any, with the
// line's number.
struct TextLine {
  std::size_t number;
  std::vector<std::string> items;
};

std::vector<TextLine> ReadLines(const input::CFileBytes& file) {
  file.RefuseNulBytes();
  std::vector<TextLine> lines;
  const char* at = file.Begin();
  const char* const end = file.End();
  std::size_t number = 0;
  while (at != end) {
    ++number;
    const char* stop = at;
    while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
    TextLine line{number, {}};
    for (const char* p = at; p != stop;) {
      while (p != stop && (*p == ' ' || *p == '\t')) ++p;
      const char* q = p;
      while (q != stop && *q != ' ' && *q != '\t') ++q;
      // After trailing blanks p has reached stop and q equals p; without this test the line would
      // gain an empty item.
      if (q != p) line.items.emplace_back(p, q);
      p = q;
    }
    if (!line.items.empty()) lines.push_back(std::move(line));
    at = stop;
    // CR LF is stepped over as one line end; taken as two it would add a line to the count each
    // time.
    if (at != end) at += (*at == '\r' && at + 1 != end && at[1] == '\n') ? 2 : 1;
  }
  return lines;
}


// The linkage code of a .bim allele: 1 to 4 for A, C, G, T (or already
// coded so), 0 for a missing allele; -1 for anything else.
int AlleleCode(const std::string& allele) {
  if (allele.size() != 1) return -1;
  switch (allele[0]) {
    case 'A':
    case 'a':
    case '1':
      return 1;
    case 'C':
    case 'c':
    case '2':
      return 2;
    case 'G':
    case 'g':
    case '3':
      return 3;
    case 'T':
    case 't':
    case '4':
      return 4;
    case '0':
    case '.':
      return 0;
    default:
      return -1;
  }
}

// At most 15 characters keeps the value below 2^53, so the double holds it exactly, and the digit
// check leaves std::stod nothing it could reject. A lone "-", a leading "+" and a decimal point
// are refused; value is set only on success.
bool WholeNumber(const std::string& text, double& value) {
  if (text.empty() || text.size() > 15) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  value = std::stod(text);
  return true;
}

input::CFileFailures BinaryFailures(const std::string& path) {
  const std::string open = reader::PedOpenFailure(path);
  return {open, path + ": not a PLINK .bed file"};
}

}  // namespace

bool IsBedFile(const std::string& path) {
  // The name decides before the disk is touched, so a missing "x.bed" is still taken as a .bed and
  // its failure comes from that reading.
  if (EndsWith(path, ".bed")) return true;
  // Only a regular file is looked into: the bytes of a pipe would be gone.
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char start[2] = {0, 0};
  const std::size_t got = std::fread(start, 1, 2, file);
  std::fclose(file);
  return got == 2 && start[0] == MAGIC[0] && start[1] == MAGIC[1];
}

std::string BimOf(const std::string& bed, const std::string& info) {
  return info == bed ? Stem(bed) + ".bim" : info;
}

void ReadBedPanel(CSnpPanel& panel, const std::string& bedPath, const std::string& bimPath,
                  const std::string& name) {
  // The .fam is found from the .bed path alone, even when the .bim is named elsewhere.
  const std::string famPath = Stem(bedPath) + ".fam";
  // Samples: the six columns of every .fam line.
  panel.sample.clear();
  panel.snp.clear();
  // Counts .fam lines, not entries of panel.sample: a repeated id adds no sample but still has its
  // two bits in every .bed row.
  std::size_t sampleCount = 0;
  {
    const input::CFileBytes fam(
        famPath, {"Can not open fam file :" + famPath + " (the samples of " + bedPath + ")",
                  reader::INVALID_PED_FILE});
    reader::ReadWatchingChanges(fam, [&] {
      for (const TextLine& line : ReadLines(fam)) {
        if (line.items.size() != 6)
          FailAt(famPath, line.number,
                   "expected six columns (family, individual, father, mother, sex, phenotype), "
                   "found " +
                       std::to_string(line.items.size()));
        const std::vector<std::string>& c = line.items;
        // Items are never empty, so taking the first character of sex and phenotype is valid. The
        // last argument is the sample's index into each SNP's geno.
        panel.sample.emplace(
            SampleKey(c[0], c[1]),
            CSampleData(c[0], c[1], c[2], c[3], c[4][0], c[5][0], static_cast<int>(sampleCount)));
        ++sampleCount;
      }
    });
  }
  if (sampleCount == 0)
    throw CFailure(famPath + ": no sample line (the samples of " + bedPath + ")");

  // SNPs: name, position and the two alleles of every .bim line.
  std::vector<std::array<char, 2>> alleles;
  {
    const input::CFileBytes bim(bimPath, reader::InfoFileFailures(bimPath));
    reader::ReadWatchingChanges(bim, [&] {
      for (const TextLine& line : ReadLines(bim)) {
        const std::vector<std::string>& c = line.items;
        if (c.size() != 6)
          FailAt(bimPath, line.number,
                   "expected six columns (chromosome, name, centimorgans, position, allele 1, "
                   "allele 2), found " +
                       std::to_string(c.size()));
        double pos = 0;
        if (!WholeNumber(c[3], pos))
          FailAt(bimPath, line.number, "position \"" + c[3] + "\" is not a whole number");
        const int a1 = AlleleCode(c[4]);
        const int a2 = AlleleCode(c[5]);
        if (a1 < 0 || a2 < 0)
          FailAt(bimPath, line.number,
                   "allele \"" + (a1 < 0 ? c[4] : c[5]) +
                       "\" is neither a base A, C, G, T nor a code 0 to 4 (only SNPs can be read)");
        panel.snp.emplace_back(c[1], name, pos);
        alleles.push_back({static_cast<char>(a1), static_cast<char>(a2)});
      }
    });
  }
  if (panel.snp.empty()) throw CFailure(bimPath + ": no SNP line (the SNPs of " + bedPath + ")");

  // Genotypes: two bits per sample, SNP by SNP.
  const input::CFileBytes bed(bedPath, BinaryFailures(bedPath));
  reader::ReadWatchingChanges(bed, [&] {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(bed.Begin());
    // The size is tested first so that all three header bytes can be read.
    if (bed.Size() < 3 || bytes[0] != MAGIC[0] || bytes[1] != MAGIC[1])
      throw CFailure(bedPath +
                     ": not a PLINK 1 binary .bed file (it does not start with the "
                     "bytes 0x6c 0x1b)");
    if (bytes[2] != MAGIC[2])
      throw CFailure(bedPath + ": sample-major .bed file (third byte " + std::to_string(bytes[2]) +
                     "); only SNP-major files (0x01) are read: rewrite it with plink --make-bed");
    // Every SNP starts on a new byte, so the division rounds up: 5 samples take (5 + 3) / 4 = 2
    // bytes, and 10 such SNPs make 3 + 2 * 10 = 23 bytes.
    const std::size_t rowBytes = (sampleCount + 3) / 4;
    const std::size_t expected = 3 + rowBytes * panel.snp.size();
    // The exact match also keeps the row pointers below within the file's bytes.
    if (bed.Size() != expected)
      throw CFailure(bedPath + ": " + std::to_string(bed.Size()) + " bytes, expected " +
                     std::to_string(expected) + " for " + std::to_string(panel.snp.size()) +
                     " SNPs (" + bimPath + ") and " + std::to_string(sampleCount) + " samples (" +
                     famPath + ")" + (bed.Size() < expected ? ": the file is cut short" : ""));
    const std::size_t SNPS_PER_CHUNK = 256;
    const std::size_t snpCount = panel.snp.size();
    // 600 SNPs give (600 + 255) / 256 = 3 chunks, the last covering SNPs 512 to 599. Since
    // panel.snp keeps its size here, chunks can fill their SNPs independently, and the in-order
    // step has nothing to do.
    RunChunksInOrder((snpCount + SNPS_PER_CHUNK - 1) / SNPS_PER_CHUNK,
                     [&](std::size_t chunk) {
                       const std::size_t last = std::min(snpCount, (chunk + 1) * SNPS_PER_CHUNK);
                       for (std::size_t k = chunk * SNPS_PER_CHUNK; k < last; ++k) {
                         const char a1 = alleles[k][0];
                         const char a2 = alleles[k][1];
                         // Indexed by the two-bit code: 0 is two copies of a1, 1 is no call, 2 is
                         // heterozygous, 3 is two copies of a2.
                         const CGenotype byCode[4] = {CGenotype(a1, a1), CGenotype(),
                                                      CGenotype(a1, a2), CGenotype(a2, a2)};
                         std::vector<CGenotype>& geno = panel.snp[k].geno;
                         geno.resize(sampleCount);
                         const unsigned char* row = bytes + 3 + k * rowBytes;
                         bool missingAllele = false;
                         for (std::size_t j = 0; j < sampleCount; ++j) {
                           // Four samples share a byte, lowest bits first. Sample 6 is in byte 1,
                           // shifted by 4: a byte of 0x2C gives code 2, a heterozygous call.
                           const unsigned code = (row[j >> 2] >> ((j & 3) * 2)) & 3;
                           geno[j] = byCode[code];
                           // Code 0 uses only a1 and code 3 only a2, so a SNP whose a1 is missing
                           // is accepted as long as its codes are all 1 or 3.
                           if (code != 1 && ((code != 3 && a1 == 0) || (code != 0 && a2 == 0)))
                             missingAllele = true;
                         }
                         if (missingAllele)
                           throw CFailure(bimPath + ": SNP " + panel.snp[k].snpID +
                                          " has a call of its missing allele (0) in " + bedPath);
                       }
                     },
                     [](std::size_t) {});
  });
}

}  // namespace bed
}  // namespace orvsnp
