// For the readers' differential tests: what a reading of panel files leaves,
// as text to compare byte for byte, a scratch directory for their many small
// files and the random draws that make them.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "SnpData/SnpData.h"

namespace reader_tests {

using orvsnp::CFailure;
using orvsnp::CSnpPanel;

// ---------------------------------------------------------------------------
// What a reading leaves: every field of the panel, or the failure text first
// and then the panel as the failure left it.
// ---------------------------------------------------------------------------

inline std::string Hex(const void* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    text += digits[p[i] >> 4];
    text += digits[p[i] & 15];
  }
  return text;
}

// Names as C-style escaped text, so that odd bytes show in a failed check.
inline std::string Escaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    }
  }
  return out;
}

inline std::string Bits(double value) { return Hex(&value, sizeof value); }

inline std::string DumpPanel(const CSnpPanel& panel) {
  std::string out;
  for (const auto& entry : panel.sample) {
    const orvsnp::CSampleData& s = entry.second;
    out += "sample " + Escaped(entry.first.first) + " " + Escaped(entry.first.second) + " " +
           Escaped(s.familyID) + " " + Escaped(s.individualID) + " " + Escaped(s.fatherID) + " " +
           Escaped(s.motherID) + " " + Hex(&s.sex, 1) + Hex(&s.phenotype, 1) + " " +
           std::to_string(s.index) + "\n";
  }
  for (const orvsnp::CSnpData& record : panel.snp) {
    out += "snp " + Escaped(record.snpID) + " " + Escaped(record.seq) + " " + Bits(record.pos) +
           " " + Hex(&record.allele1, 1) + Hex(&record.allele2, 1) + " " + Bits(record.maf) + " " +
           std::to_string(record.geno.size()) + " ";
    for (const orvsnp::CGenotype& g : record.geno) {
      const unsigned char bytes[] = {static_cast<unsigned char>(g.hap1),
                                     static_cast<unsigned char>(g.hap2),
                                     static_cast<unsigned char>(g.phased)};
      out += Hex(bytes, 3);
    }
    out += "\n";
  }
  for (const orvsnp::HaplotypeData& record : panel.haplo) {
    out += "haplo " + Escaped(record.snpID) + " " + std::to_string(record.isTarget) + " " +
           std::to_string(record.isPredictor) + " " + std::to_string(record.pos) + " " +
           Hex(&record.allele1, 1) + Hex(&record.allele2, 1) + " " + Bits(record.maf) + " " +
           std::to_string(record.haps.size()) + " ";
    for (const orvsnp::Haplotype& h : record.haps) out += Hex(&h, sizeof h);
    out += "\n";
  }
  return out;
}

typedef std::function<void(CSnpPanel&)> Reading;

inline std::string Outcome(const CSnpPanel& start, const Reading& reading) {
  CSnpPanel panel = start;
  std::string failure = "read\n";
  try {
    reading(panel);
  } catch (const CFailure& f) {
    failure = "failure: " + Escaped(f.what()) + "\n";
  }
  return failure + DumpPanel(panel);
}

// A scratch directory for the many small files of the differential runs,
// in memory (/dev/shm) where the system has it, since creating and
// rewriting thousands of files on a disk file system is slow; otherwise in
// the temporary directory. Removed with its files when it goes.
class FileScratch {
 public:
  FileScratch() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base =
        ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    std::string pattern = base + "/tagreach-read-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
  }
  ~FileScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FileScratch(const FileScratch&) = delete;
  FileScratch& operator=(const FileScratch&) = delete;

  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  // Writes the file and returns its path.
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + PathOf(name));
    return PathOf(name);
  }

 private:
  std::string path_;
};

// Random draws for the random files of the differential tests.
class Draws {
 public:
  explicit Draws(unsigned seed) : engine_(seed) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }
  std::string Digits(int count) {
    std::string digits;
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + Below(10));
    return digits;
  }

 private:
  std::mt19937 engine_;
};

}  // namespace reader_tests
