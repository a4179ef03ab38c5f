// Token reading shared by the linkage-format reader and the panel-list reader:
// the six pedigree items of a .ped record, its allele codes and the SNP
// records of an .info file.
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/readers/ReaderMessages.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace linkage {

using reader::InfoOpenFailure;
using reader::INVALID_INFO_FILE;
using reader::PED_INFO_MISMATCH;

// Items 1 to 6 of a .ped record. Sex and phenotype are read as whole tokens
// and keep their first character, so that a two-character entry such as a
// phenotype of -9 does not spill into the allele codes.
struct PedigreeItems {
  std::string familyID;
  std::string individualID;
  std::string fatherID;
  std::string motherID;
  char sex = 0;
  char phenotype = 0;
};

// Reads items 1 to 6; false when the stream failed (in practice: the input
// ran out). A record cut short leaves the stream failed.
inline bool ReadPedigreeItems(std::istream& in, PedigreeItems& items) {
  std::string sexToken;
  std::string phenotypeToken;
  if (!(in >> items.familyID >> items.individualID >> items.fatherID >> items.motherID >>
        sexToken >> phenotypeToken))
    return false;
  items.sex = sexToken[0];
  items.phenotype = phenotypeToken[0];
  return true;
}

// Reads one allele code as an unsigned 16-bit number. Number extraction
// would take a negative code such as -1 modulo 2^16; it is not an unsigned
// number, so it fails like any other code that is not one.
inline bool ReadAlleleCode(std::istream& in, unsigned short& code) {
  if ((in >> std::ws).peek() == '-') return false;
  return static_cast<bool>(in >> code);
}

// Reads the two allele codes of one SNP and stores their low 8 bits,
// unchecked, into the genotype. A missing code, a code that is not an
// unsigned number or one too large for 16 bits fails.
inline void ReadAllelePair(std::istream& in, CGenotype& genotype) {
  unsigned short code1 = 0;
  unsigned short code2 = 0;
  if (!ReadAlleleCode(in, code1) || !ReadAlleleCode(in, code2)) throw CFailure(PED_INFO_MISMATCH);
  genotype.hap1 = static_cast<char>(code1 & 0xFF);
  genotype.hap2 = static_cast<char>(code2 & 0xFF);
}

// Appends the SNP records of an .info stream (a name and a position each) to
// snp, every one on sequence seqName, until a record cannot be read in full;
// the rest of the stream is ignored. Returns the number appended.
inline int AppendInfoRecords(std::istream& in, const std::string& seqName,
                             std::vector<CSnpData>& snp) {
  int appended = 0;
  while (in.good()) {
    CSnpData record;
    in >> record.snpID >> record.pos;
    if (in.fail()) break;
    record.seq = seqName;
    snp.push_back(std::move(record));
    ++appended;
  }
  return appended;
}

// The two readings of each linkage file. The stream reading is the
// reference: every item is extracted from a file stream as the reader's token
// rules say. The fast reading takes the file from memory and gives the same
// panel when every item it meets is plain (FastTokens.h); it returns false at
// the first item that is not, at anything the stream reading would fail on,
// and when the file cannot be mapped, leaving partial contents that the
// stream reading then replaces. CSnpPanel::ReadInfoFile and ReadPedFile try
// the fast reading first and fall back to the stream reading.
bool ReadInfoFileFast(CSnpPanel& panel, const std::string& info, const std::string& name);
void ReadInfoFileStream(CSnpPanel& panel, const std::string& info, const std::string& name);
bool ReadPedFileFast(CSnpPanel& panel, const std::string& ped);
void ReadPedFileStream(CSnpPanel& panel, const std::string& ped);

}  // namespace linkage
}  // namespace orvsnp
