// Token reading shared by the linkage-format reader and the panel-list reader:
// the six pedigree items of a .ped record, its allele codes and the SNP
// records of an .info file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/bytes/InputBytes.h"
#include "SnpData/readers/ReaderMessages.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace linkage {

using reader::InfoOpenFailure;
using reader::INVALID_INFO_FILE;
using reader::PED_INFO_MISMATCH;

// The sequence name of the SNPs of a panel read without one.
const char* const DEFAULT_PANEL_NAME = "NA";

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

// Whether an item reads as an allele code: an unsigned decimal number that
// fits in 16 bits, as ReadAlleleCode takes it from a stream.
inline bool IsAlleleCode(const std::string& item) {
  if (item.empty() || item.size() > 16) return false;
  unsigned long value = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 0xFFFF) return false;
  }
  return true;
}

// Reads the two allele codes of one SNP and stores their low 8 bits,
// unchecked, into the genotype. False at a missing code, a code that is not
// an unsigned number or one too large for 16 bits: the .ped file and the
// .info file do not match.
inline bool ReadAllelePair(std::istream& in, CGenotype& genotype) {
  unsigned short code1 = 0;
  unsigned short code2 = 0;
  if (!ReadAlleleCode(in, code1) || !ReadAlleleCode(in, code2)) return false;
  genotype.hap1 = static_cast<char>(code1 & 0xFF);
  genotype.hap2 = static_cast<char>(code2 & 0xFF);
  return true;
}

// Positions are held as doubles, which keep every integer up to 2^53 apart;
// a position of that magnitude or more may stand for another one.
const double MAX_EXACT_POSITION = 9007199254740992.0;

// Fails when pos is too large to be told apart from its neighbours; start is
// where its record begins.
inline void RefuseInexactPosition(const input::CFileBytes& file, const char* start,
                                  const std::string& snpID, double pos) {
  if (pos >= MAX_EXACT_POSITION || pos <= -MAX_EXACT_POSITION)
    file.FailAt(INVALID_INFO_FILE, start,
                "the position of SNP " + snpID +
                    " is 2^53 or more in magnitude, where distinct positions merge");
}

// The layout of an .info record, for messages.
const char* const INFO_RECORD_LAYOUT = "a name and a position";

// Appends the SNP records of an .info file's bytes (a name and a position
// each) to snp, every one on sequence seqName, until a record cannot be read
// in full; the rest of the file is ignored. stop receives where that record
// starts, or null when only blanks were left. Returns the number appended.
inline int AppendInfoRecords(const input::CFileBytes& file, const std::string& seqName,
                             std::vector<CSnpData>& snp, const char*& stop) {
  input::CByteStream in(file);
  int appended = 0;
  stop = nullptr;
  while (in.good()) {
    in >> std::ws;
    const char* start = in.Position();
    CSnpData record;
    in >> record.snpID >> record.pos;
    if (in.fail()) {
      if (start != file.End()) stop = start;
      break;
    }
    RefuseInexactPosition(file, start, record.snpID, record.pos);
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
// Each reading comes in two forms: over the bytes of a file already taken,
// and over a path, whose bytes it takes.
bool ReadInfoFileFast(CSnpPanel& panel, const input::CFileBytes& info, const std::string& name);
void ReadInfoFileStream(CSnpPanel& panel, const input::CFileBytes& info, const std::string& name);
bool ReadPedFileFast(CSnpPanel& panel, const input::CFileBytes& ped);
void ReadPedFileStream(CSnpPanel& panel, const input::CFileBytes& ped);
// The fast reading (by chunks, else in one pass) with each SNP's genotypes
// held as read calls
// (CSnpData::calls, ld/ReadCalls.h) instead of geno, which it empties; false
// also where a SNP shows a third code. Partial contents are left on false.
bool ReadPedFileAsCalls(CSnpPanel& panel, const input::CFileBytes& ped);
bool ReadInfoFileFast(CSnpPanel& panel, const std::string& info, const std::string& name);
void ReadInfoFileStream(CSnpPanel& panel, const std::string& info, const std::string& name);
bool ReadPedFileFast(CSnpPanel& panel, const std::string& ped);
void ReadPedFileStream(CSnpPanel& panel, const std::string& ped);

// Room for the records of a .ped file of fileBytes bytes and lineCount
// lines, with snpCount SNPs: a record takes a line at least, and 6 + 2 x
// snpCount items, each of a byte and a blank after it; one more record may
// be cut short, which fails. Blank lines therefore take no room beyond what
// the file's own size allows.
inline std::size_t PedRecordRoom(std::size_t lineCount, std::size_t fileBytes,
                                 std::size_t snpCount) {
  const std::size_t recordItems = 6 + 2 * snpCount;
  return std::min(lineCount, (fileBytes + 1) / (2 * recordItems) + 1);
}

}  // namespace linkage
}  // namespace orvsnp
