/*
 * Feeds arbitrary bytes to the readers, searches and command-line run of the program and turns a
 * broken expectation into a CFuzzFinding. A driver splits its input into files or words, writes
 * them to a per-process scratch directory emptied first, and runs the code with standard output
 * and error captured. Outcome separates the allowed endings (a return, a failure with a message,
 * an exit request of status 1) from findings. Much of the checking is differential: a fast routine
 * and its stream or plain counterpart get the same input and must agree in result and in message.
 * Small panels go on from reading into the analysis pipelines. RunFuzzInput is the outer frame,
 * which prints a finding and aborts the process.
 */
#include "FuzzDrivers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/ld/ReadCalls.h"
#include "SnpData/readers/CallsReading.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/readers/PhasedPanelFiles.h"
#include "SnpData/search/PlainSearches.h"
#include "SnpData/SnpData.h"
#include "tagreach/multimarker/PredictorScan.h"
#include "tagreach/TagReach.h"

namespace fuzzdrivers {

namespace {

using orvsnp::CSnpPanel;

// SplitFiles looks for this text anywhere, not just at the start of a line, so "a~~~\nb" also
// splits into "a" and "b".
const char* const FILE_SEPARATOR = "~~~\n";

// Limits that keep the work per input small: the analyses after reading grow
// with the square or the cube of the SNP count.
const std::size_t MAX_PIPELINE_SNPS = 48;
// Compared with the genotype vector length of a read panel, not with the line count of the input
// itself.
const std::size_t MAX_PIPELINE_LINES = 256;
const std::size_t MAX_SCAN_RECORDS = 24;
const std::size_t MAX_SCAN_SAMPLES = 128;
// Counts the program name too, so an input can supply at most 31 words.
const std::size_t MAX_ARGUMENTS = 32;
const std::size_t MAX_PAR_PAIRS = 4;
// In bytes. It bounds the names a parameter file gives before they become parts of report file
// names.
const std::size_t MAX_PLAIN_NAME = 64;

// ---------------------------------------------------------------------------
// Fixture panels the parameter files and the command line may name
// ---------------------------------------------------------------------------

// Six unrelated samples and a trio; the test panel lists the same samples.
const char* const REF_PED =
    "F1 S1 0 0 1 1 1 1 1 1\nF2 S2 0 0 1 1 1 1 2 2\nF3 S3 0 0 1 1 1 2 1 1\n"
    "F4 S4 0 0 1 1 2 2 2 2\nF5 S5 0 0 1 1 2 2 1 2\nF6 S6 0 0 1 1 2 2 2 2\n"
    "F7 D7 0 0 1 1 1 2 1 2\nF7 M7 0 0 2 1 1 1 2 2\nF7 C7 D7 M7 1 1 1 2 1 2\n";
const char* const REF_INFO = "q1 1000\nq2 2000\n";
const char* const TEST_PED =
    "F1 S1 0 0 1 1 1 1 1 1\nF2 S2 0 0 1 1 1 1 2 2\nF3 S3 0 0 1 1 2 2 1 1\n"
    "F4 S4 0 0 1 1 2 2 2 2\nF5 S5 0 0 1 1 2 2 1 1\nF6 S6 0 0 1 1 2 2 2 2\n"
    "F7 D7 0 0 1 1 1 2 1 1\nF7 M7 0 0 2 1 1 1 2 2\nF7 C7 D7 M7 1 1 1 1 1 2\n";
const char* const TEST_INFO = "t1 1100\nt2 2000\n";
const char* const BROAD_HAPS =
    "s1 T A G A X X\ns1 T A G C Y X\ns2 T A T A Y Y\ns2 T A T C Y Y\n"
    "s3 T C G A Y Y\ns3 T C G C Y Y\ns4 T C T h Y Y\ns4 T C T C Y Y\n";
const char* const BROAD_SNPS =
    "M1\t100\t0\t1\nM2\t200\t0\t1\nM3\t300\t0\t1\nT\t400\t1\t0\nT2\t500\t1\t1\n";
// Six lines of four columns: two lines make one sample, so three samples, and the four columns
// match the four SNP lines of OXFORD_SNPS after its header.
const char* const OXFORD_HAPS = "0 1 0 1\n1 1 0 0\n0 0 1 1\n1 0 1 0\n0 1 1 1\n1 1 0 1\n";
const char* const OXFORD_SNPS = "pos 0 1\n100 A C\n150 G T\n200 A G\n260 C T\n";
// The fixtures are named without a directory, so this file works only while the scratch directory
// is the working directory. After number=2 come two run names, two .ped pairs and two .info pairs.
const char* const PAIRWISE_PAR =
    "window=100000\nmaf1=0\nmaf2=0\nverbose=1\nskipself=0\nfreepass=0\nAllPairRsq=1\n"
    "ResultFileBase=res\nECDFFileBase=cdf\nnumber=2\nchr1\nchr2\nref.ped test.ped\n"
    "ref.ped ref.ped\nref.info test.info\nref.info ref.info\n";
const char* const BROAD_PAR =
    "window=1000\nmaf=0\nverbose=1\nOneMarker=1\nTwoMarker=1\nThreeMarker=1\n"
    "TwoPanelCoverage=0\nformat=Broad\nResultFileBase=broad.txt\npanel.haps\npanel.snps\n";
const char* const OXFORD_PAR =
    "window=100\nmaf=0.1\nverbose=0\nOneMarker=0\nTwoMarker=1\nThreeMarker=0\n"
    "TwoPanelCoverage=1\nformat=Oxford\nResultFileBase=oxford.txt\noxford.haps\noxford.snps\n";

// ---------------------------------------------------------------------------
// Scratch directory, streams and outcomes
// ---------------------------------------------------------------------------

// The per-process directory the input files are written to; made on first
// use and removed with everything in it when the process ends.
class CScratchArea {
 public:
  // A function-local static, so the directory is made at the first call and its destructor runs at
  // a normal exit. std::abort runs no such destructor, so after a finding the directory stays with
  // the files of the input that caused it.
  static CScratchArea& Get() {
    static CScratchArea area;
    return area;
  }
  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  // Removes every entry, so that no input sees the files of an earlier one.
  void Clear() const {
    // The error_code overloads report a failed opening or removal through this variable instead of
    // throwing, and the entry concerned is then simply left.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

  // Binary mode keeps carriage returns and zero bytes as they are in the input. The stream is
  // tested after close(), because buffered bytes may fail to reach the disk only then. A failure
  // becomes a finding, so no driver goes on with a file cut short.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw CFuzzFinding{"cannot write the scratch file " + PathOf(name)};
  }

 private:
  // An unset and an empty TMPDIR both lead to /tmp. mkdtemp replaces the six X in place, so it
  // needs a writable buffer ended by a zero byte rather than the string's c_str(). Without a
  // directory no driver can work, hence the abort instead of an exception.
  CScratchArea() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tagreach-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = buffer.data();
  }
  ~CScratchArea() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string path_;
};

// Captures std::cout and std::cerr for its lifetime. Both start in their
// default number format, whatever an earlier input left, and get back their
// buffers and formats at the end.
class CStreamCapture {
 public:
  // The initializers install out_ and err_ as the stream buffers, which works because both members
  // are declared, and so constructed, before savedOut_ and savedErr_. Calling rdbuf with an
  // argument returns the buffer used until then, which is what gets saved.
  CStreamCapture()
      : savedOut_(std::cout.rdbuf(out_.rdbuf())),
        savedErr_(std::cerr.rdbuf(err_.rdbuf())),
        outFlags_(std::cout.flags()),
        outPrecision_(std::cout.precision()) {
    // The standard defaults of a stream. Text the program prints would otherwise depend on which
    // input ran before, and a finding could not be repeated from its input alone.
    std::cout.flags(std::ios::dec | std::ios::skipws);
    std::cout.precision(6);
    std::cout.clear();
    std::cerr.clear();
  }
  // The old buffers go back before out_ and err_ are destroyed, so std::cout and std::cerr do not
  // keep pointers to dead buffers. Captures have to end in the reverse order of their start, which
  // objects on the stack do by themselves.
  ~CStreamCapture() {
    std::cout.rdbuf(savedOut_);
    std::cerr.rdbuf(savedErr_);
    std::cout.flags(outFlags_);
    std::cout.precision(outPrecision_);
    std::cout.clear();
    std::cerr.clear();
  }
  CStreamCapture(const CStreamCapture&) = delete;
  CStreamCapture& operator=(const CStreamCapture&) = delete;

  // Returns a copy, which stays valid after the capture ends; DriveCommandLine relies on that.
  std::string Out() const { return out_.str(); }
  std::string Err() const { return err_.str(); }

 private:
  // Keep these two ahead of the saved pointers: the constructor's initializers use them in
  // declaration order.
  std::ostringstream out_;
  std::ostringstream err_;
  std::streambuf* savedOut_;
  std::streambuf* savedErr_;
  std::ios::fmtflags outFlags_;
  std::streamsize outPrecision_;
};

// Runs with the scratch directory as the working directory and returns to
// the directory it was called from.
class CWorkInScratch {
 public:
  // Holds the old working directory as an open descriptor rather than as a path, so the way back
  // does not depend on its name still leading there.
  CWorkInScratch() : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (saved_ < 0 || ::chdir(CScratchArea::Get().Path().c_str()) != 0)
      throw CFuzzFinding{"cannot enter the scratch directory"};
  }
  ~CWorkInScratch() {
    // A destructor cannot report by throwing, and going on in the wrong directory would make later
    // inputs resolve their relative names elsewhere, so the process ends here.
    if (::fchdir(saved_) != 0) std::abort();
    ::close(saved_);
  }
  CWorkInScratch(const CWorkInScratch&) = delete;
  CWorkInScratch& operator=(const CWorkInScratch&) = delete;

 private:
  int saved_;
};

// The caller builds the text even when the condition holds, which costs time in the loops over
// genotypes. The exception may be thrown inside a call given to Outcome, since Outcome lets it
// through.
void Expect(bool condition, const std::string& what) {
  if (!condition) throw CFuzzFinding{what};
}

// The messages met, written to the file named by TAGREACH_FUZZ_MESSAGES when
// the process ends (to see which failures a fuzzing run reached).
class CMessageLog {
 public:
  static CMessageLog& Get() {
    static CMessageLog log;
    return log;
  }
  void Add(const std::string& message) {
    // The set drops repeated messages, and at 10000 distinct ones nothing more is added, which
    // bounds the memory of a long run. Without the environment variable nothing is collected.
    if (path_ != nullptr && messages_.size() < 10000) messages_.insert(message);
  }

 private:
  CMessageLog() : path_(std::getenv("TAGREACH_FUZZ_MESSAGES")) {}
  // Appends, so several processes or runs can share one file; the messages come out sorted, each
  // followed by a line "--". Like other static destructors it does not run after std::abort, so a
  // process that ends in a finding writes no messages.
  ~CMessageLog() {
    if (path_ == nullptr) return;
    std::ofstream out(path_, std::ios::app);
    for (const std::string& message : messages_) out << message << "\n--\n";
  }
  const char* path_;
  std::set<std::string> messages_;
};

// The outcome of one call: true when it returned; false when it failed with
// a message, which goes to message. Every other way to end is a finding.
bool Outcome(const std::function<void()>& call, std::string& message) {
  // On success message is left as it was. Callers depend on this: they start with an empty string,
  // and then an empty message afterwards means that nothing failed. What a handler below throws
  // leaves Outcome at once and does not reach the handlers next to it.
  try {
    call();
    return true;
  } catch (const orvsnp::CFailure& failure) {
    message = failure.what();
    // An empty text would look like success to the drivers that test message.empty() instead of
    // the result.
    Expect(!message.empty(), "a failure without a message");
    CMessageLog::Get().Add(message);
    return false;
  } catch (const orvsnp::CExitRequest& request) {
    Expect(request.status == 1, "an exit request with status " + std::to_string(request.status));
    // A fixed text, so that two readings which both ask to exit compare as ending alike.
    message = "exit request";
    return false;
  } catch (const CFuzzFinding&) {
    // This handler has to stand before the general ones. They would replace the finding's own text
    // with one about an unexpected exception.
    throw;
  } catch (const std::exception& failure) {
    throw CFuzzFinding{std::string("an exception that is not a failure: ") + failure.what()};
  } catch (...) {
    throw CFuzzFinding{"an exception of an unknown type"};
  }
}

// Returns exactly count strings. The last one takes the rest, further separators included, and
// files the input does not reach are empty. With count 3, "a~~~\nb" gives "a", "b" and "": the
// first cut sets start to 5, the second file finds no separator and sets start to 7, past the 6
// bytes of text.
std::vector<std::string> SplitFiles(const std::uint8_t* data, std::size_t size, std::size_t count) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t separatorLength = std::strlen(FILE_SEPARATOR);
  std::vector<std::string> files;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // start equal to the size is still a valid position: a separator at the very end is followed
    // by an empty file. Only size + 1, set below, says that the text is used up.
    if (start > text.size()) {
      files.emplace_back();
      continue;
    }
    const std::size_t at = i + 1 < count ? text.find(FILE_SEPARATOR, start) : std::string::npos;
    if (at == std::string::npos) {
      files.push_back(text.substr(start));
      start = text.size() + 1;
    } else {
      files.push_back(text.substr(start, at - start));
      start = at + separatorLength;
    }
  }
  return files;
}

// Lines as the readers count them: a line feed, a carriage return and line
// feed, and a carriage return alone each end one.
std::size_t LineCount(const std::string& text) {
  // For "a\r\nb\rc" the result is 3: the first carriage return is passed over because a line feed
  // follows it, the line feed and the second carriage return count one each, and the unended "c"
  // adds the last. Empty text has 0 lines. The checks on panel sizes rest on this count matching
  // the readers' own.
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++lines;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

// A name that stays inside the scratch directory and names no device.
bool IsPlainName(const std::string& name) {
  // The slash is not among the accepted characters, so a name cannot lead into another directory.
  // The test for ".." is broader than needed and refuses "a..b" as well. Comparing against
  // explicit ranges keeps the answer independent of the locale.
  if (name.empty() || name.size() > MAX_PLAIN_NAME || name.find("..") != std::string::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// The 32-bit FNV-1a hash, with the multiplication wrapping modulo 2^32. ScanOptions derives its
// choices from it, so a change here makes stored inputs run with other options.
std::uint32_t HashOf(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// Stricter than ==, as 0.0 and -0.0 differ, and also wider: a NaN equals a NaN of the same bits,
// so two results that are both undefined in the same way count as alike.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A file that is missing or empty gives an empty string, so a comparison of two such files holds.
std::string ReadScratchFile(const std::string& name) {
  std::ifstream in(CScratchArea::Get().PathOf(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ScratchFileExists(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::exists(CScratchArea::Get().PathOf(name), ignored);
}

// Called after Clear, which would remove these files again. An input may then name any of them in
// a parameter file or on the command line and reach the code behind the opening of files.
void WriteFixtures() {
  const CScratchArea& area = CScratchArea::Get();
  area.Write("ref.ped", REF_PED);
  area.Write("ref.info", REF_INFO);
  area.Write("test.ped", TEST_PED);
  area.Write("test.info", TEST_INFO);
  area.Write("panel.haps", BROAD_HAPS);
  area.Write("panel.snps", BROAD_SNPS);
  area.Write("oxford.haps", OXFORD_HAPS);
  area.Write("oxford.snps", OXFORD_SNPS);
  area.Write("pairwise.par", PAIRWISE_PAR);
  area.Write("broad.par", BROAD_PAR);
  area.Write("oxford.par", OXFORD_PAR);
}

// ---------------------------------------------------------------------------
// Linkage panels
// ---------------------------------------------------------------------------

void ExpectSameSnps(const std::vector<orvsnp::CSnpData>& fast,
                    const std::vector<orvsnp::CSnpData>& stream) {
  // The sizes are settled first because the loop indexes both vectors with one counter. Records
  // are compared place by place, so a different order of the same SNPs is a finding too.
  Expect(fast.size() == stream.size(), "fast and stream readings give the same SNP count");
  for (std::size_t k = 0; k < fast.size(); ++k) {
    const orvsnp::CSnpData& a = fast[k];
    const orvsnp::CSnpData& b = stream[k];
    Expect(a.snpID == b.snpID && a.seq == b.seq && SameBits(a.pos, b.pos),
           "fast and stream readings give SNP " + std::to_string(k) + " alike: " + a.snpID + " / " +
               b.snpID);
    Expect(a.geno.size() == b.geno.size(), "fast and stream readings give equal geno lengths");
    for (std::size_t j = 0; j < a.geno.size(); ++j)
      Expect(a.geno[j].hap1 == b.geno[j].hap1 && a.geno[j].hap2 == b.geno[j].hap2 &&
                 a.geno[j].phased == b.geno[j].phased,
             "fast and stream readings give the genotype of SNP " + std::to_string(k) +
                 ", sample " + std::to_string(j) + " alike");
  }
}

void ExpectSameSamples(const orvsnp::SampleMap& fast, const orvsnp::SampleMap& stream) {
  Expect(fast.size() == stream.size(), "fast and stream readings give the same sample count");
  // Both iterators advance together while only one is tested against its end, which is sound
  // because the sizes were found equal just above.
  for (auto a = fast.begin(), b = stream.begin(); a != fast.end(); ++a, ++b) {
    const orvsnp::CSampleData& x = a->second;
    const orvsnp::CSampleData& y = b->second;
    Expect(a->first == b->first && x.individualID == y.individualID && x.familyID == y.familyID &&
               x.fatherID == y.fatherID && x.motherID == y.motherID && x.sex == y.sex &&
               x.phenotype == y.phenotype && x.index == y.index,
           "fast and stream readings give sample " + x.familyID + "/" + x.individualID + " alike");
  }
}

// The fast readings (CSnpPanel's members) against the stream readings.
void CompareLinkageReadings(const std::string& ped, const std::string& info) {
  // Each panel is filled in two steps, .info first and .ped into the same panel, so the second
  // comparison makes sense only after both .info readings succeeded. The message strings are
  // reused for the second step; they are still empty then, because a failure returns before it.
  CSnpPanel fast;
  CSnpPanel stream;
  std::string fastMessage, streamMessage;
  const bool fastInfo = Outcome([&] { fast.ReadInfoFile(info, "NA"); }, fastMessage);
  const bool streamInfo =
      Outcome([&] { orvsnp::linkage::ReadInfoFileStream(stream, info, "NA"); }, streamMessage);
  Expect(
      fastInfo == streamInfo && fastMessage == streamMessage,
      ".info: fast and stream readings end alike: '" + fastMessage + "' / '" + streamMessage + "'");
  // Testing one flag is enough, since the check above has made both equal. What a failed reading
  // left in the panels is not compared.
  if (!fastInfo) return;
  ExpectSameSnps(fast.snp, stream.snp);

  const bool fastPed = Outcome([&] { fast.ReadPedFile(ped); }, fastMessage);
  const bool streamPed =
      Outcome([&] { orvsnp::linkage::ReadPedFileStream(stream, ped); }, streamMessage);
  Expect(
      fastPed == streamPed && fastMessage == streamMessage,
      ".ped: fast and stream readings end alike: '" + fastMessage + "' / '" + streamMessage + "'");
  if (!fastPed) return;
  ExpectSameSnps(fast.snp, stream.snp);
  ExpectSameSamples(fast.sample, stream.sample);
}

// The reading of the runs that pack the genotypes (into read calls) against
// Read, which ended as read and message say with panel: the same end and,
// the calls unpacked, the same panel.
void CompareCallsReading(const std::string& ped, const std::string& info, bool read,
                         const std::string& message, const CSnpPanel& panel) {
  CSnpPanel calls;
  std::string callsMessage;
  const bool callsRead = Outcome([&] { orvsnp::ReadPanelAsCalls(calls, ped, info); }, callsMessage);
  Expect(callsRead == read && callsMessage == message,
         "the reading into calls ends as Read: '" + callsMessage + "' / '" + message + "'");
  if (!read) return;
  // Only SNPs that hold packed calls are unpacked. The others are compared with the genotypes they
  // already have.
  for (orvsnp::CSnpData& snp : calls.snp)
    if (snp.calls.recordCount != 0) orvsnp::UnpackCalls(snp);
  ExpectSameSnps(calls.snp, panel.snp);
  // ExpectSameSnps compares ids, positions and genotypes but not alleles or frequencies, so these
  // are checked here. It has already shown the two lists to be of equal length, which makes the
  // shared index valid.
  for (std::size_t k = 0; k < calls.snp.size(); ++k)
    Expect(calls.snp[k].allele1 == panel.snp[k].allele1 &&
               calls.snp[k].allele2 == panel.snp[k].allele2 &&
               SameBits(calls.snp[k].maf, panel.snp[k].maf),
           "the reading into calls gives the alleles of Read at SNP " + std::to_string(k));
  ExpectSameSamples(calls.sample, panel.sample);
}

// What Read promises: SNPs on sequence seqName in CSnpLess order, every
// genotype vector of one length, one entry per record read, so at most
// maxGenoLength (0: no bound) and as long as every sample index needs,
// sample indices distinct and valid, frequencies in [0, 0.5].
void CheckLinkagePanel(const CSnpPanel& panel, const std::string& seqName,
                       std::size_t maxGenoLength) {
  // Has to come first: the checks below take the largest sample index and the first SNP, which
  // exist only in a panel that is not empty.
  Expect(!panel.snp.empty() && !panel.sample.empty(), "a read panel has SNPs and samples");
  std::set<int> indices;
  for (const auto& entry : panel.sample) {
    Expect(entry.first.first == entry.second.familyID &&
               entry.first.second == entry.second.individualID,
           "a sample is stored under its own ids");
    Expect(entry.second.index >= 0, "sample indices are not negative");
    Expect(indices.insert(entry.second.index).second, "sample indices are distinct");
  }
  for (std::size_t k = 0; k < panel.snp.size(); ++k) {
    const orvsnp::CSnpData& record = panel.snp[k];
    if (!seqName.empty()) Expect(record.seq == seqName, "every SNP is on the panel's sequence");
    if (maxGenoLength != 0)
      Expect(record.geno.size() <= maxGenoLength, "no geno has more entries than .ped lines");
    Expect(record.geno.size() == panel.snp[0].geno.size(), "every geno has one length");
    // The largest index decides for all of them. With sample indices 0, 1 and 4 every vector needs
    // at least 5 entries; it may be longer, so gaps in the indices are allowed.
    Expect(record.geno.size() > static_cast<std::size_t>(*indices.rbegin()),
           "every sample index is a position of every geno");
    // Written so that a NaN fails it, since both comparisons are then false.
    Expect(record.maf >= 0 && record.maf <= 0.5, "a minor-allele frequency lies in [0, 0.5]");
    // Asks only that a SNP does not sort before its neighbour, so SNPs that compare equal may
    // follow each other.
    if (k > 0)
      Expect(!orvsnp::CSnpLess()(record, panel.snp[k - 1]), "the SNPs are in CSnpLess order");
  }
}

// The same records, r2 bit for bit.
void ExpectSamePairs(const std::vector<orvsnp::CSnpPair>& fast,
                     const std::vector<orvsnp::CSnpPair>& plain, const std::string& what) {
  // The order counts: record k of one search is held against record k of the other, so a faster
  // search has to deliver its pairs in the sequence of the plain one.
  Expect(fast.size() == plain.size(), what + ": as many records as the plain search");
  for (std::size_t k = 0; k < fast.size(); ++k) {
    const orvsnp::CSnpPair& a = fast[k];
    const orvsnp::CSnpPair& b = plain[k];
    Expect(a.snpID1 == b.snpID1 && a.snpID2 == b.snpID2 && a.seq1 == b.seq1 && a.seq2 == b.seq2 &&
               SameBits(a.pos1, b.pos1) && SameBits(a.pos2, b.pos2) && SameBits(a.r2, b.r2),
           what + ": record " + std::to_string(k) + " is the plain search's");
  }
}

// The all-pairs search against its plain reference: the same records and
// the same failure; every r2 in [0, 1].
void ComparePairSearches(CSnpPanel& panel1, CSnpPanel& panel2, bool skipSelf, bool freePass) {
  // The two searches get the same panels, window and flags. Their records are compared even when
  // both failed, so what was collected before a failure has to match as well.
  std::vector<orvsnp::CSnpPair> pairs, plainPairs;
  std::string message, plainMessage;
  const bool done = Outcome(
      [&] { orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 100000.0, skipSelf, freePass, pairs); },
      message);
  const bool plainDone = Outcome(
      [&] { orvsnp::PlainAllPairs(&panel1, &panel2, 100000.0, skipSelf, freePass, plainPairs); },
      plainMessage);
  Expect(done == plainDone && message == plainMessage, "the all-pairs search fails as the plain one");
  ExpectSamePairs(pairs, plainPairs, "the all-pairs search");
  // The margin of 1e-9 admits rounding: 1.0000000005 passes, 1.00000001 does not. The negated
  // comparisons let a NaN pass, which a plain range test would refuse.
  for (const orvsnp::CSnpPair& pair : pairs)
    Expect(!(pair.r2 < 0) && !(pair.r2 > 1 + 1e-9), "an r2 lies in [0, 1]");
}

// The filter, trio phasing, the all-pairs search and the best-tag comparison
// on a small panel, as the two runs over linkage panels use them.
void RunLinkagePipeline(const CSnpPanel& read) {
  // front() needs a panel with at least one SNP; both callers run CheckLinkagePanel first, which
  // ensures it. Panels above either limit end here, having had only their reading checked.
  std::size_t genoLength = read.snp.front().geno.size();
  if (read.snp.size() > MAX_PIPELINE_SNPS || genoLength > MAX_PIPELINE_LINES) return;

  CSnpPanel panel1 = read;
  CSnpPanel panel2 = read;
  std::vector<int> keep, drop;
  // keep and drop hold positions in the unfiltered list. drop is therefore used up by dropSNPs
  // before anything else changes panel1, and keep no longer fits panel1 afterwards.
  const int dropped = panel1.highMAF(0.1, keep, drop);
  Expect(dropped == static_cast<int>(drop.size()) && keep.size() + drop.size() == read.snp.size(),
         "highMAF puts every SNP into one of its lists");
  std::vector<int> keepAll, dropNone;
  panel2.highMAF(0.0, keepAll, dropNone);
  Expect(dropNone.empty(), "a threshold of 0 drops nothing");
  panel1.dropSNPs(drop);
  Expect(panel1.snp.size() == keep.size(), "dropSNPs leaves the kept SNPs");

  std::string message;
  // When phasing fails with a message, only the pair searches are left out; the comparison of best
  // tags below starts from fresh copies and still runs.
  if (Outcome(
          [&] {
            panel1.PhaseTrios();
            panel2.PhaseTrios();
          },
          message)) {
    // Three settings of the same comparison: a filtered panel against the full one, the full panel
    // against itself with skipSelf, and the first pair again with freePass.
    ComparePairSearches(panel1, panel2, false, false);
    ComparePairSearches(panel2, panel2, true, false);
    ComparePairSearches(panel1, panel2, false, true);
  }

  // New copies of the panel as read, unphased and unfiltered. That is why keep, which counts
  // positions in the unfiltered list, can be passed along with reference.
  CSnpPanel reference = read;
  CSnpPanel test = read;
  orvsnp::opt2 options;
  options.ResultFileBase = CScratchArea::Get().PathOf("best");
  options.window = 100000.0;
  options.freepass = true;
  options.AllPairRsq = true;
  orvsnp::vPairDouble histogram, plainHistogram;
  std::vector<orvsnp::CSnpPair> results, plainResults;
  std::string bestMessage, plainMessage;
  const bool done = Outcome(
      [&] {
        const int processed = orvsnp::ProcessLDBetweenPanels(reference, test, options, keep,
                                                             histogram, &results, "pair");
        // Checked inside the call because processed exists only there; a finding thrown here
        // passes through Outcome unchanged.
        Expect(processed == static_cast<int>(keep.size()) && results.size() == keep.size(),
               "one best tag per reference SNP");
      },
      bestMessage);
  // Same options but another file base, so the plain search does not overwrite the table that is
  // compared at the end.
  orvsnp::opt2 plainOptions = options;
  plainOptions.ResultFileBase = CScratchArea::Get().PathOf("plain");
  const bool plainDone = Outcome(
      [&] {
        orvsnp::PlainBestTags(reference, test, plainOptions, keep, plainHistogram,
                                  &plainResults, "pair");
      },
      plainMessage);
  Expect(done == plainDone && bestMessage == plainMessage, "the best-tag search fails as the plain one");
  ExpectSamePairs(results, plainResults, "the best tags");
  Expect(histogram.size() == plainHistogram.size(), "the histogram has the plain one's bins");
  for (std::size_t k = 0; k < histogram.size(); ++k)
    Expect(SameBits(histogram[k].first, plainHistogram[k].first) &&
               SameBits(histogram[k].second, plainHistogram[k].second),
           "the histogram is the plain one");
  // Compares the written text byte for byte, so the formatting and the order of the lines have to
  // agree, not just the numbers held in memory.
  Expect(ReadScratchFile("best.pair.full.table.txt") == ReadScratchFile("plain.pair.full.table.txt"),
         "the full table is the plain one");
}

// ---------------------------------------------------------------------------
// Phased panels
// ---------------------------------------------------------------------------

void ExpectSameRecords(const std::vector<orvsnp::HaplotypeData>& fast,
                       const std::vector<orvsnp::HaplotypeData>& stream) {
  // As for SNPs, the equal count makes the shared index below valid, and records have to agree
  // place by place.
  Expect(fast.size() == stream.size(), "fast and stream readings give the same record count");
  for (std::size_t k = 0; k < fast.size(); ++k) {
    const orvsnp::HaplotypeData& a = fast[k];
    const orvsnp::HaplotypeData& b = stream[k];
    Expect(a.snpID == b.snpID && a.pos == b.pos && a.isTarget == b.isTarget &&
               a.isPredictor == b.isPredictor,
           "fast and stream readings give record " + std::to_string(k) + " alike");
    Expect(a.haps.size() == b.haps.size(), "fast and stream readings give equal haps lengths");
    for (std::size_t j = 0; j < a.haps.size(); ++j)
      Expect(a.haps[j].hap1 == b.haps[j].hap1 && a.haps[j].hap2 == b.haps[j].hap2,
             "fast and stream readings give the haplotypes of record " + std::to_string(k) +
                 ", sample " + std::to_string(j) + " alike");
  }
}

// What differs between the two phased formats, so that one driver serves both. The initializers go
// by position, and readInfo and readHaps have the same type, as do the two stream functions, so
// the compiler would not notice a swapped pair. The member functions are called on a panel; the
// stream functions receive it as an argument.
struct PhasedLayout {
  // Names the format in findings and also becomes the format option of the scan.
  const char* format;
  void (CSnpPanel::*readInfo)(std::string);
  void (CSnpPanel::*readHaps)(std::string);
  void (*readInfoStream)(CSnpPanel&, const std::string&);
  void (*readHapsStream)(CSnpPanel&, const std::string&);
  void (CSnpPanel::*read)(std::string, std::string);
};

// The member with "Ped" in its name fills the haplotype slot; the member with "Info" reads the SNP
// file.
const PhasedLayout BROAD_LAYOUT = {"Broad",
                                   &CSnpPanel::ReadBroadInfoFile,
                                   &CSnpPanel::ReadBroadPedFile,
                                   &orvsnp::phased::ReadBroadInfoFileStream,
                                   &orvsnp::phased::ReadBroadPedFileStream,
                                   &CSnpPanel::BroadRead};
const PhasedLayout OXFORD_LAYOUT = {"Oxford",
                                    &CSnpPanel::ReadOxfordInfoFile,
                                    &CSnpPanel::ReadOxfordPedFile,
                                    &orvsnp::phased::ReadOxfordInfoFileStream,
                                    &orvsnp::phased::ReadOxfordPedFileStream,
                                    &CSnpPanel::OxfordRead};

void ComparePhasedReadings(const PhasedLayout& layout, const std::string& haps,
                           const std::string& info) {
  // The SNP file is read first and the haplotype file into the same panel, so the second step is
  // skipped when the first failed. Equal messages are required along with equal endings, which
  // holds the fast reader to the wording of the stream reader.
  CSnpPanel fast;
  CSnpPanel stream;
  std::string fastMessage, streamMessage;
  // The parentheses around the member access are needed, because a call binds tighter than the .*
  // operator.
  const bool fastInfo = Outcome([&] { (fast.*layout.readInfo)(info); }, fastMessage);
  const bool streamInfo = Outcome([&] { layout.readInfoStream(stream, info); }, streamMessage);
  Expect(fastInfo == streamInfo && fastMessage == streamMessage,
         std::string(layout.format) + " SNP file: fast and stream readings end alike: '" +
             fastMessage + "' / '" + streamMessage + "'");
  if (!fastInfo) return;
  ExpectSameRecords(fast.haplo, stream.haplo);

  const bool fastHaps = Outcome([&] { (fast.*layout.readHaps)(haps); }, fastMessage);
  const bool streamHaps = Outcome([&] { layout.readHapsStream(stream, haps); }, streamMessage);
  Expect(fastHaps == streamHaps && fastMessage == streamMessage,
         std::string(layout.format) + " haplotype file: fast and stream readings end alike: '" +
             fastMessage + "' / '" + streamMessage + "'");
  if (!fastHaps) return;
  ExpectSameRecords(fast.haplo, stream.haplo);
}

// Options of the scan drawn from the input's hash, so that one input always
// runs with the same ones.
orvsnp::Hopt ScanOptions(std::uint32_t hash, const std::string& format) {
  // Takes in a window of 0 and one of 1e18, so both extremes of the distance limit get exercised
  // along with ordinary widths.
  const double windows[] = {0, 1, 100, 150, 1e4, 1e18};
  const double mafs[] = {0, 0.1, 0.25};
  orvsnp::Hopt options;
  options.format = format;
  // Hash 421 (binary 110100101) gives 421 % 6 = 1, so window 1; 421 >> 3 = 52 and 52 % 3 = 1, so
  // maf 0.1; bits 5, 7 and 8 are set and bit 6 is not, so OneMarker, ThreeMarker and
  // TwoPanelCoverage are on and TwoMarker is off. All three marker flags can be off at once.
  options.window = windows[hash % 6];
  options.maf = mafs[(hash >> 3) % 3];
  options.OneMarker = (hash >> 5) & 1;
  options.TwoMarker = (hash >> 6) & 1;
  options.ThreeMarker = (hash >> 7) & 1;
  options.TwoPanelCoverage = (hash >> 8) & 1;
  return options;
}

// The filter and sort of the multi-marker run, then the packed scan against
// the plain one on a small panel.
void RunPhasedPipeline(const CSnpPanel& read, std::uint32_t hash, const std::string& format) {
  // The callers' check that a read panel has records has to come before this, as front() needs
  // one. Both limits are inclusive: 24 records of 128 samples are still scanned.
  if (read.haplo.size() > MAX_SCAN_RECORDS || read.haplo.front().haps.size() > MAX_SCAN_SAMPLES)
    return;
  orvsnp::Hopt options = ScanOptions(hash, format);
  CSnpPanel panel = read;
  std::vector<int> keep, drop;
  panel.highMAF(options.maf, keep, drop);
  Expect(keep.size() + drop.size() == read.haplo.size(), "highMAF puts every record into one list");
  // May stay empty when the threshold drops every record. The scans then run on a panel without
  // records and still have to end alike.
  std::vector<orvsnp::HaplotypeData> kept;
  for (int position : keep) kept.push_back(panel.haplo[static_cast<std::size_t>(position)]);
  // A stable sort keeps records that compare equal in the order they were read. Both scans work on
  // this one sorted panel, so a difference between their tables cannot come from the sorting.
  std::stable_sort(kept.begin(), kept.end(), orvsnp::CHaploLess());
  panel.haplo = kept;

  const CScratchArea& area = CScratchArea::Get();
  std::string packedMessage, plainMessage;
  options.ResultFileBase = area.PathOf("packed.txt");
  const bool packed = Outcome([&] { ProcessPanels(panel, options); }, packedMessage);
  options.ResultFileBase = area.PathOf("plain.txt");
  const bool plain = Outcome([&] { ProcessPanelsPlain(panel, options); }, plainMessage);
  Expect(
      packed == plain && packedMessage == plainMessage,
      "the packed and the plain scan end alike: '" + packedMessage + "' / '" + plainMessage + "'");
  // The tables are compared only after a success; what a failed scan may have left in its file is
  // not looked at.
  if (packed)
    Expect(ReadScratchFile("packed.txt") == ReadScratchFile("plain.txt"),
           "the packed and the plain scan write the same table");
}

// Reads the same two files in three ways: by the fast members, by the stream functions and, for
// the pipeline, by the one member that takes both files.
void DrivePhasedReader(const PhasedLayout& layout, const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> files = SplitFiles(data, size, 2);
  const CScratchArea& area = CScratchArea::Get();
  area.Clear();
  area.Write("panel.haps", files[0]);
  area.Write("panel.snps", files[1]);
  const std::string haps = area.PathOf("panel.haps");
  const std::string info = area.PathOf("panel.snps");
  // Set up after the files are written and kept to the end of the function, so it covers the
  // readings and the pipeline alike.
  CStreamCapture quiet;

  ComparePhasedReadings(layout, haps, info);

  CSnpPanel panel;
  std::string message;
  if (!Outcome([&] { (panel.*layout.read)(haps, info); }, message)) return;
  Expect(!panel.haplo.empty(), "a read panel has records");
  // Two lines of the haplotype file describe one sample: the 8 lines of BROAD_HAPS would give 4.
  // The division rounds down, so an odd count checks against the complete pairs.
  const std::size_t sampleCount = LineCount(files[0]) / 2;
  for (const orvsnp::HaplotypeData& record : panel.haplo) {
    Expect(record.haps.size() == sampleCount, "every record has one entry per two lines");
    Expect(record.maf >= 0 && record.maf <= 0.5, "a minor-allele frequency lies in [0, 0.5]");
  }
  // The hash covers the whole input, separator included, so a change in either file can select
  // other scan options.
  RunPhasedPipeline(panel, HashOf(data, size), layout.format);
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

// A message of the standard library rather than of the program.
bool IsLibraryMessage(const std::string& text) {
  // Matched only at the start of the text and with exact case. A text shorter than a prefix does
  // not match it.
  const char* const prefixes[] = {
      "unexpected failure", "std::", "basic_string", "vector::", "map::at", "stoi", "stod", "stol",
      "bad_alloc"};
  for (const char* prefix : prefixes)
    if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

}  // namespace

// The input is a .ped file, the separator and an .info file. Without a separator the .info file is
// empty.
void DriveLinkageReader(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> files = SplitFiles(data, size, 2);
  const CScratchArea& area = CScratchArea::Get();
  area.Clear();
  area.Write("panel.ped", files[0]);
  area.Write("panel.info", files[1]);
  const std::string ped = area.PathOf("panel.ped");
  const std::string info = area.PathOf("panel.info");
  CStreamCapture quiet;

  CompareLinkageReadings(ped, info);

  CSnpPanel panel;
  std::string message;
  const bool read = Outcome([&] { panel.Read(ped, info); }, message);
  // Runs also when Read failed, because the reading into calls then has to fail with the same
  // message.
  CompareCallsReading(ped, info, read, message, panel);
  if (!read) return;
  // Each genotype entry comes from one line of the .ped file, so the line count is an upper bound;
  // lines that give no entry keep it from being an exact value.
  CheckLinkagePanel(panel, "NA", LineCount(files[0]));
  RunLinkagePipeline(panel);
}

// The input holds five files: the list, then the .ped and .info files of two panels under fixed
// names. The list can reach a panel only by naming a.ped, a.info, b.ped or b.info.
void DrivePanelList(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> files = SplitFiles(data, size, 5);
  std::istringstream listTokens(files[0]);
  std::string token;
  // The list decides which files are opened, so one with an absolute path or ".." is passed over
  // before anything is written. A successful extraction gives at least one character, so token[0]
  // exists.
  while (listTokens >> token)
    if (token[0] == '/' || token.find("..") != std::string::npos) return;

  const CScratchArea& area = CScratchArea::Get();
  area.Clear();
  area.Write("panel.list", files[0]);
  area.Write("a.ped", files[1]);
  area.Write("a.info", files[2]);
  area.Write("b.ped", files[3]);
  area.Write("b.info", files[4]);
  // The list names its files without a directory, so they are found only from inside the scratch
  // directory.
  CWorkInScratch inScratch;
  CStreamCapture quiet;

  CSnpPanel panel;
  std::string message;
  if (!Outcome([&] { panel.Read("panel.list", true); }, message)) return;
  if (panel.snp.empty() && panel.sample.empty()) return;  // a list without entries
  // The empty name and the 0 switch off the checks of the sequence and of the length bound; the
  // other checks apply as for a single panel.
  CheckLinkagePanel(panel, "", 0);
  // The result of Outcome is not needed: message is still empty from the successful reading, and a
  // failure or an exit request would fill it.
  Outcome([&] { panel.SortTest(); }, message);
  Expect(message.empty(), "SortTest finds a read panel in order");
  RunLinkagePipeline(panel);
}

void DriveBroadReader(const std::uint8_t* data, std::size_t size) {
  DrivePhasedReader(BROAD_LAYOUT, data, size);
}

void DriveOxfordReader(const std::uint8_t* data, std::size_t size) {
  DrivePhasedReader(OXFORD_LAYOUT, data, size);
}

void DrivePairwiseParFile(const std::uint8_t* data, std::size_t size) {
  const CScratchArea& area = CScratchArea::Get();
  area.Clear();
  WriteFixtures();
  area.Write("run.par", std::string(reinterpret_cast<const char*>(data), size));
  CWorkInScratch inScratch;
  CStreamCapture quiet;

  PanelFilePairs vped, vinfo;
  std::vector<std::string> vname;
  orvsnp::opt2 options;
  bool read = false;
  std::string message;
  // ReadParFile reports a bad file by returning false. A message left by Outcome means that it
  // ended by an exception, which the next check makes a finding.
  Outcome([&] { read = ReadParFile("run.par", vped, vinfo, vname, options); }, message);
  Expect(message.empty(), "the pairwise parameter file reports by its result: " + message);
  if (!read) return;
  Expect(vped.size() == vinfo.size() && vname.size() == vinfo.size(),
         "the three pair lists have one length");
  Expect(!options.ResultFileBase.empty() && !options.ECDFFileBase.empty(),
         "a read file sets both file bases");

  // These names go into report paths and into the opening of files, so a batch runs only with
  // plain ones. For other inputs the driver has still checked the reading of the parameter file.
  if (vname.size() > MAX_PAR_PAIRS || !IsPlainName(options.ResultFileBase) ||
      !IsPlainName(options.ECDFFileBase))
    return;
  // One index serves all three lists because their lengths were found equal above.
  for (std::size_t i = 0; i < vname.size(); ++i) {
    if (!IsPlainName(vname[i]) || !IsPlainName(vped[i].first) || !IsPlainName(vped[i].second) ||
        !IsPlainName(vinfo[i].first) || !IsPlainName(vinfo[i].second))
      return;
  }
  // Ending with a message is acceptable here, for instance for a named panel that does not exist;
  // only a finished run has to leave its reports.
  if (!Outcome([&] { BatchProcess(vped, vinfo, vname, options, 100); }, message)) return;
  // With ResultFileBase=res, ECDFFileBase=cdf and a pair chr1, as in the pairwise fixture, the
  // files are res.chr1.lst.txt and cdf.chr1.ecdf.txt, and the total is cdf.total.ecdf.txt.
  for (const std::string& name : vname)
    Expect(ScratchFileExists(options.ResultFileBase + "." + name + ".lst.txt") &&
               ScratchFileExists(options.ECDFFileBase + "." + name + ".ecdf.txt"),
           "a finished batch run leaves the reports of every pair");
  Expect(ScratchFileExists(options.ECDFFileBase + ".total.ecdf.txt"),
         "a finished batch run leaves the total distribution");
}

void DriveMultiMarkerParFile(const std::uint8_t* data, std::size_t size) {
  const CScratchArea& area = CScratchArea::Get();
  area.Clear();
  WriteFixtures();
  area.Write("run.par", std::string(reinterpret_cast<const char*>(data), size));
  CWorkInScratch inScratch;
  CStreamCapture quiet;

  orvsnp::Hopt options;
  bool read = false;
  std::string message;
  // As with the pairwise file, a refusal has to come back as false; a message would mean that an
  // exception was thrown.
  Outcome([&] { read = ReadParFile("run.par", options); }, message);
  Expect(message.empty(), "the multi-marker parameter file reports by its result: " + message);
  if (!read) return;
  Expect(!options.format.empty() && !options.ResultFileBase.empty() && !options.hapsFile.empty() &&
             !options.infoFile.empty(),
         "a read file sets every word");
  // The three names lead to files that are read or written, so they have to stay inside the
  // scratch directory before the run may start.
  if (!IsPlainName(options.ResultFileBase) || !IsPlainName(options.hapsFile) ||
      !IsPlainName(options.infoFile))
    return;
  if (!Outcome([&] { BatchProcess(options, 100); }, message)) return;
  // ResultFileBase is the complete file name here, with no suffix added: broad.txt in the Broad
  // fixture.
  Expect(ScratchFileExists(options.ResultFileBase), "a finished run leaves its table");
}

void DriveCommandLine(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  words.emplace_back("tagreach");
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Each line is a word; a last line feed ends the last word.
  std::size_t start = 0;
  // "a\n\nb\n" gives the words "a", "" and "b": an empty line is an empty argument, while the
  // final line feed adds none. When no line feed is left, find returns npos and min turns it into
  // the end of the text.
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (words.size() > MAX_ARGUMENTS) return;
  for (const std::string& word : words) {
    // Cuts the word at its first zero byte, as a program reading argv does. The checks on paths
    // have to judge this shorter form, not the full string.
    const std::string shown(word.c_str());  // what the program sees of it
    if ((!shown.empty() && shown[0] == '/') || shown.find("..") != std::string::npos) return;
  }

  CScratchArea::Get().Clear();
  WriteFixtures();
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so words must not grow or be reassigned from here
  // until the run is over.
  for (std::string& word : words) argv.push_back(&word[0]);
  // By the C convention argv[argc] is a null pointer; it is not counted in the argument count
  // passed below.
  argv.push_back(nullptr);

  CWorkInScratch inScratch;
  int status = 0;
  std::string out, err;
  {
    // The inner block ends the capture before the checks. RunTagreach is not wrapped in Outcome,
    // so it has to turn its own failures into a status: an exception other than CFuzzFinding would
    // pass RunFuzzInput uncaught.
    CStreamCapture captured;
    status = RunTagreach(static_cast<int>(words.size()), argv.data());
    out = captured.Out();
    err = captured.Err();
  }
  Expect(status == 0 || status == 1, "the exit status is 0 or 1, not " + std::to_string(status));
  if (status == 1) {
    // A reason normally goes to standard error; this one message is accepted on standard output
    // instead.
    Expect(!err.empty() || out.find("Invalid par file!!\n") != std::string::npos,
           "a failed run says why");
    // A message of the program may start with a file it names ("run.par:3:
    // ..."), whatever that name looks like.
    bool namesArgument = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string shown = words[i].c_str();
      // With an argument "stoi.par", the error "stoi.par:3: ..." starts like a library message but
      // is the program's own. The colon is part of the comparison, so an argument that is merely
      // the beginning of a longer word does not count.
      if (!shown.empty() && err.compare(0, shown.size() + 1, shown + ":") == 0) namesArgument = true;
    }
    Expect(namesArgument || !IsLibraryMessage(err),
           "a failure of the program, not of the library: " + err);
  }
  // The printed line shows that the run got as far as the computation; a status of 0 alone does
  // not. Runs with exactly one argument are left out of this check.
  if (status == 0 && words.size() != 2 && out.find("Computing r2\n") != std::string::npos) {
    // The reports are named by the last -out, kesh_chr10 without one; an
    // option's argument is never an option.
    const std::set<std::string> takesArgument = {"-pedFile1", "-pedFile2", "-info1", "-info2",
                                                 "-window",   "-maf1",     "-maf2",  "-out"};
    std::string prefix = "kesh_chr10";
    // Stops before the last word, so words[i + 1] exists. For "-maf1 -out x" the word -out is the
    // value of -maf1 and is skipped, so the prefix stays kesh_chr10. For "-out a -out b" the later
    // value wins and the prefix is b.
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
      const std::string option = words[i].c_str();
      if (!takesArgument.count(option)) continue;
      if (option == "-out") prefix = words[i + 1].c_str();
      ++i;
    }
    Expect(ScratchFileExists(prefix + "_maxr2.txt") && ScratchFileExists(prefix + "_maxr2_ecdf.txt"),
           "a finished two-panel run leaves both reports");
  }
}

// Pairs a target name with its driver. The table is built once, on the first call, and lives until
// the process ends, so callers may keep the reference.
const std::vector<FuzzTarget>& FuzzTargets() {
  static const std::vector<FuzzTarget> targets = {
      {"linkage_reader", &DriveLinkageReader},
      {"panel_list", &DrivePanelList},
      {"broad_reader", &DriveBroadReader},
      {"oxford_reader", &DriveOxfordReader},
      {"pairwise_par_file", &DrivePairwiseParFile},
      {"multi_marker_par_file", &DriveMultiMarkerParFile},
      {"command_line", &DriveCommandLine},
  };
  return targets;
}

// Returns 0 both for inputs that passed the checks and for those a driver passed over early. Only
// findings are caught, and by then unwinding has ended any capture and restored the working
// directory. The abort makes a finding visible to a fuzzer as a crash.
int RunFuzzInput(DriverFunction drive, const std::uint8_t* data, std::size_t size) {
  try {
    drive(data, size);
  } catch (const CFuzzFinding& finding) {
    std::fprintf(stderr, "FUZZ FINDING: %s\n", finding.what.c_str());
    std::fflush(stderr);
    std::abort();
  }
  return 0;
}

}  // namespace fuzzdrivers
