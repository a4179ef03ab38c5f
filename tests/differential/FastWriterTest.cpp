// The report writer's number formatting against std::ostream on millions of
// doubles (random bit patterns, rounding ties, powers of ten, NaN of both
// signs, infinities, signed zeros, subnormals and huge values), its file
// output against an std::ofstream writing the same cells, and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/output/StreamedReport.h"
#include "TestSupport.h"

namespace {

using orvsnp::CReportWriter;

// An output buffer over a fixed array that can be emptied without
// allocating, so the stream side of the comparison stays cheap.
class ArrayBuffer : public std::streambuf {
 public:
  ArrayBuffer() { Clear(); }
  void Clear() { setp(text_, text_ + sizeof(text_)); }
  std::string_view Text() const { return std::string_view(pbase(), pptr() - pbase()); }

 private:
  char text_[2048];
};

// The reference: the stream formats that define the reports.
class StreamFormatter {
 public:
  StreamFormatter() : fixed_(&fixedBuffer_), general_(&generalBuffer_) { fixed_ << std::fixed; }
  std::string_view Fixed(double value, int decimals) {
    fixedBuffer_.Clear();
    fixed_ << std::setprecision(decimals) << value;
    return fixedBuffer_.Text();
  }
  // Default format and precision, as a fresh stream has them.
  std::string_view General(double value) {
    generalBuffer_.Clear();
    general_ << value;
    return generalBuffer_.Text();
  }

 private:
  ArrayBuffer fixedBuffer_;
  ArrayBuffer generalBuffer_;
  std::ostream fixed_;
  std::ostream general_;
};

std::string_view FastFixed(char* room, double value, int decimals) {
  return std::string_view(room, orvsnp::FormatFixed(room, value, decimals) - room);
}

std::string_view FastGeneral(char* room, double value) {
  return std::string_view(room, orvsnp::FormatGeneral(room, value) - room);
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

std::uint64_t BitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The value with its bit pattern, for failure messages.
std::string Describe(double value) {
  std::ostringstream text;
  text << std::setprecision(17) << value << " (bits 0x" << std::hex << BitsOf(value) << ")";
  return text.str();
}

// Compares both formatters on every value in the given decimals and in the
// general format; returns the number of differences and records the first few.
int CountDifferences(const std::vector<double>& values, const std::vector<int>& decimalsList,
                     bool general) {
  StreamFormatter stream;
  char room[orvsnp::FixedTextRoom(orvsnp::MAX_FIXED_DECIMALS)];
  int differences = 0;
  for (const double value : values) {
    for (const int decimals : decimalsList) {
      const std::string_view expected = stream.Fixed(value, decimals);
      const std::string_view actual = FastFixed(room, value, decimals);
      if (expected != actual && ++differences <= 5) {
        ADD_FAILURE() << "fixed, " << decimals << " decimals, " << Describe(value)
                      << ": stream \"" << expected << "\", fast \"" << actual << "\"";
      }
    }
    if (general) {
      const std::string_view expected = stream.General(value);
      const std::string_view actual = FastGeneral(room, value);
      if (expected != actual && ++differences <= 5) {
        ADD_FAILURE() << "general, " << Describe(value) << ": stream \"" << expected
                      << "\", fast \"" << actual << "\"";
      }
    }
  }
  return differences;
}

// A value, its negative and their neighbours up to the given number of steps
// of the last bit away, on both sides.
void AddWithNeighbours(std::vector<double>& values, double centre, int steps) {
  for (const double v : {centre, -centre}) {
    double below = v;
    double above = v;
    values.push_back(v);
    for (int step = 0; step < steps; ++step) {
      below = std::nextafter(below, -std::numeric_limits<double>::infinity());
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      values.push_back(below);
      values.push_back(above);
    }
  }
}

std::vector<double> SpecialValues() {
  volatile double zero = 0.0;
  const double lowestPositive = std::numeric_limits<double>::denorm_min();
  return {
      zero / zero,                                  // x86: a NaN with its sign bit set
      -(zero / zero),                               // a NaN without it
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::signaling_NaN(),
      FromBits(0xfff0000000000001ULL),              // negative NaN, smallest payload
      FromBits(0x7fffffffffffffffULL),              // positive NaN, largest payload
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      0.0,
      -0.0,
      -0.00001,                                     // rounds to "-0.0000"
      -0.00004999,
      -0.4,                                         // rounds to "-0" with 0 decimals
      lowestPositive,
      -lowestPositive,
      std::numeric_limits<double>::min(),
      -std::numeric_limits<double>::min(),
      std::numeric_limits<double>::min() - lowestPositive,  // largest subnormal
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(),
      1e300,
      -1e300,
      9007199254740993.0,                           // above 2^53
      0.125,                                        // exact ties
      0.375,
      2.5,
      2499.5,
      2500.5,
      0.00005,
      0.99995,
      999999.5,
      9.999995e-5,
      0.0001,
  };
}

// Values x.xxxx5 (and x.x5, x.5) at several magnitudes with their
// neighbours: the cases where a wrong rounding rule shows.
std::vector<double> RoundingTies(std::mt19937_64& random, int perScale) {
  std::vector<double> values;
  for (const int decimals : {0, 2, 4, 5}) {
    const double unit = std::pow(10.0, decimals);
    for (const double limit : {1e2, 1e5, 1e8, 1e11}) {
      std::uniform_int_distribution<std::int64_t> digits(0, static_cast<std::int64_t>(limit));
      for (int i = 0; i < perScale; ++i) {
        const double tie = (static_cast<double>(digits(random)) + 0.5) / unit;
        AddWithNeighbours(values, tie, 2);
      }
    }
  }
  return values;
}

// Powers of ten from below the subnormals to the top of the range, and the
// values just below them that round up to them in the general format
// (9.999995e-5 gives 0.0001, 999999.5 gives 1e+06).
std::vector<double> PowersOfTen() {
  std::vector<double> values;
  // strtod rounds to the nearest double and gives 0 below the subnormals.
  const auto parse = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
  for (int exponent = -325; exponent <= 308; ++exponent) {
    const std::string e = std::to_string(exponent);
    const std::string eBelow = std::to_string(exponent - 1);
    AddWithNeighbours(values, parse("1e" + e), 1);
    AddWithNeighbours(values, parse("9.999995e" + eBelow), 1);
    AddWithNeighbours(values, parse("9.99995e" + eBelow), 1);
    AddWithNeighbours(values, parse("5e" + e), 1);
  }
  return values;
}

// The numbers the reports hold: r2 in [0, 1] and 0/0, positions (whole and
// fractional, up to 3e8), shares of counts and their running sums.
std::vector<double> ReportLikeValues(std::mt19937_64& random, int count) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> position(0.0, 3e8);
  std::uniform_int_distribution<int> whole(0, 300000000);
  std::uniform_int_distribution<int> total(1, 100000);
  std::vector<double> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(unit(random));
    values.push_back(position(random));
    values.push_back(static_cast<double>(whole(random)));
    const int n = total(random);
    std::uniform_int_distribution<int> part(0, n);
    values.push_back(static_cast<double>(part(random)) / n);
    values.push_back(1 - static_cast<double>(part(random)) / n);
  }
  return values;
}

// Every bit pattern equally likely: all exponents, NaNs with payloads of
// both signs, subnormals.
std::vector<double> RandomBitPatterns(std::mt19937_64& random, int count) {
  std::vector<double> values(count);
  for (double& v : values) v = FromBits(random());
  return values;
}

// Magnitudes spread evenly over 1e-30 to 1e30, both signs.
std::vector<double> LogUniform(std::mt19937_64& random, int count) {
  std::uniform_real_distribution<double> exponent(-30.0, 30.0);
  std::vector<double> values(count);
  for (double& v : values) v = (random() & 1 ? -1 : 1) * std::pow(10.0, exponent(random));
  return values;
}

const std::vector<int> REPORT_DECIMALS = {0, 2, 4};

TEST(FastNumberFormat, SpecialValuesMatchTheStream) {
  std::vector<int> allDecimals;
  for (int d = 0; d <= orvsnp::MAX_FIXED_DECIMALS; ++d) allDecimals.push_back(d);
  EXPECT_EQ(CountDifferences(SpecialValues(), allDecimals, true), 0);
}

TEST(FastNumberFormat, NaNCarriesItsSignAsTheStreamPrintsIt) {
  volatile double zero = 0.0;
  char room[orvsnp::FixedTextRoom(4)];
  EXPECT_EQ(FastFixed(room, zero / zero, 4), "-nan");
  EXPECT_EQ(FastFixed(room, -(zero / zero), 4), "nan");
  EXPECT_EQ(FastGeneral(room, zero / zero), "-nan");
  EXPECT_EQ(FastFixed(room, -std::numeric_limits<double>::infinity(), 0), "-inf");
  EXPECT_EQ(FastFixed(room, -0.00001, 4), "-0.0000");
}

TEST(FastNumberFormat, RoundingTiesMatchTheStream) {
  std::mt19937_64 random(1);
  EXPECT_EQ(CountDifferences(RoundingTies(random, 2500), REPORT_DECIMALS, true), 0);
}

TEST(FastNumberFormat, PowersOfTenAndTheirNeighboursMatchTheStream) {
  EXPECT_EQ(CountDifferences(PowersOfTen(), REPORT_DECIMALS, true), 0);
}

TEST(FastNumberFormat, ReportLikeValuesMatchTheStream) {
  std::mt19937_64 random(2);
  EXPECT_EQ(CountDifferences(ReportLikeValues(random, 100000), REPORT_DECIMALS, true), 0);
}

TEST(FastNumberFormat, RandomBitPatternsMatchTheStream) {
  std::mt19937_64 random(3);
  EXPECT_EQ(CountDifferences(RandomBitPatterns(random, 30000), REPORT_DECIMALS, true), 0);
}

TEST(FastNumberFormat, LogUniformMagnitudesMatchTheStream) {
  std::mt19937_64 random(4);
  EXPECT_EQ(CountDifferences(LogUniform(random, 200000), REPORT_DECIMALS, true), 0);
}

TEST(FastNumberFormat, EveryAcceptedDecimalCountMatchesTheStream) {
  std::mt19937_64 random(5);
  std::vector<double> values = LogUniform(random, 2000);
  const std::vector<double> ties = RoundingTies(random, 80);
  values.insert(values.end(), ties.begin(), ties.end());
  std::vector<int> allDecimals;
  for (int d = 0; d <= orvsnp::MAX_FIXED_DECIMALS; ++d) allDecimals.push_back(d);
  EXPECT_EQ(CountDifferences(values, allDecimals, false), 0);
}

TEST(FastNumberFormat, DecimalsOutsideTheAcceptedRangeAreRefused) {
  char room[orvsnp::FixedTextRoom(orvsnp::MAX_FIXED_DECIMALS + 1)];
  EXPECT_NE(FailureOf([&] { orvsnp::FormatFixed(room, 1.0, -1); }), "");
  EXPECT_NE(FailureOf([&] { orvsnp::FormatFixed(room, 1.0, orvsnp::MAX_FIXED_DECIMALS + 1); }),
            "");
}

// One cell of each kind, written by the writer and by an ofstream.
struct Cell {
  enum Kind { TEXT, CHAR, INT, INT64, UINT64, SHORT, FIXED, GENERAL } kind;
  std::string text;
  double number;
  int decimals;
  std::int64_t integer;
};

void WriteByStream(std::ostream& out, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    switch (c.kind) {
      case Cell::TEXT: out << c.text; break;
      case Cell::CHAR: out << c.text[0]; break;
      case Cell::INT: out << static_cast<int>(c.integer); break;
      case Cell::INT64: out << c.integer; break;
      case Cell::UINT64: out << static_cast<std::uint64_t>(c.integer); break;
      case Cell::SHORT: out << static_cast<short>(c.integer); break;
      case Cell::FIXED: out << std::fixed << std::setprecision(c.decimals) << c.number; break;
      case Cell::GENERAL:
        out.unsetf(std::ios::floatfield);
        out << std::setprecision(6) << c.number;
        break;
    }
  }
}

void WriteByWriter(CReportWriter& out, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    switch (c.kind) {
      case Cell::TEXT: out.Text(c.text); break;
      case Cell::CHAR: out.Char(c.text[0]); break;
      case Cell::INT: out.Integer(static_cast<int>(c.integer)); break;
      case Cell::INT64: out.Integer(c.integer); break;
      case Cell::UINT64: out.Integer(static_cast<std::uint64_t>(c.integer)); break;
      case Cell::SHORT: out.Integer(static_cast<short>(c.integer)); break;
      case Cell::FIXED: out.Fixed(c.number, c.decimals); break;
      case Cell::GENERAL: out.General(c.number); break;
    }
  }
}

// Random cells: texts from empty to several buffers long (so that texts are
// split across flushes and written past the buffer), all integer extremes,
// and numbers from the lists above.
std::vector<Cell> RandomCells(std::mt19937_64& random, int count, std::size_t longText) {
  std::vector<double> numbers = SpecialValues();
  const std::vector<double> bits = RandomBitPatterns(random, 2000);
  const std::vector<double> report = ReportLikeValues(random, 2000);
  numbers.insert(numbers.end(), bits.begin(), bits.end());
  numbers.insert(numbers.end(), report.begin(), report.end());
  const std::vector<std::int64_t> integers = {0,
                                              -1,
                                              1,
                                              std::numeric_limits<std::int64_t>::min(),
                                              std::numeric_limits<std::int64_t>::max(),
                                              std::numeric_limits<int>::min(),
                                              std::numeric_limits<short>::min(),
                                              123456789};
  std::uniform_int_distribution<int> kind(0, 7);
  std::vector<Cell> cells;
  for (int i = 0; i < count; ++i) {
    Cell c{static_cast<Cell::Kind>(kind(random)), "", numbers[random() % numbers.size()],
           static_cast<int>(random() % 5), integers[random() % integers.size()]};
    if (c.kind == Cell::TEXT) {
      const std::size_t length = random() % 1000 == 0 ? longText + random() % longText : random() % 12;
      c.text.assign(length, static_cast<char>('a' + random() % 26));
    }
    if (c.kind == Cell::CHAR) c.text = random() % 2 ? "\t" : "\n";
    cells.push_back(c);
  }
  return cells;
}

TEST(ReportWriter, WritesTheBytesAnOfstreamWritesForTheSameCells) {
  std::mt19937_64 random(6);
  for (const std::size_t bufferBytes :
       {CReportWriter::MIN_BUFFER_BYTES, std::size_t{4096}, CReportWriter::DEFAULT_BUFFER_BYTES}) {
    const std::vector<Cell> cells = RandomCells(random, 60000, 2 * bufferBytes);
    ScratchDir dir;
    {
      std::ofstream reference(dir.PathOf("stream.txt"));
      WriteByStream(reference, cells);
    }
    CReportWriter writer(dir.PathOf("writer.txt"), bufferBytes);
    WriteByWriter(writer, cells);
    writer.Close();
    const std::string expected = dir.Read("stream.txt");
    EXPECT_GT(expected.size(), 2 * bufferBytes);
    EXPECT_TRUE(dir.Read("writer.txt") == expected) << "buffer of " << bufferBytes << " bytes";
  }
}

TEST(ReportWriter, ReplacesAnExistingFileAndWritesNothingForNoCells) {
  ScratchDir dir;
  dir.Write("report.txt", "old content\n");
  CReportWriter writer(dir.PathOf("report.txt"));
  writer.Close();
  EXPECT_EQ(dir.Read("report.txt"), "");
}

// Long reports that replace a file are put on disk as they are written, on a
// thread of their own, and the streamed one takes disk room ahead of its
// text: both writers leave every byte, in pieces of every size, over a longer
// earlier file and over none, and no room beyond the text.
TEST(ReportWriter, ALongReportHasEveryByteWhereverItIsPutOnDisk) {
  std::mt19937_64 random(25);
  std::string text;
  std::vector<std::size_t> cuts;
  while (text.size() < (std::size_t{40} << 20)) {
    const std::size_t piece = random() % 4 == 0 ? random() % (3 << 20) : random() % 300000;
    for (std::size_t i = 0; i < piece; ++i)
      text.push_back(static_cast<char>('a' + (text.size() * 7 + i) % 26));
    cuts.push_back(text.size());
  }
  for (const bool streamed : {false, true})
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(streamed ? "streamed" : "writer") + (earlier ? ", over a file" : ""));
      ScratchDir dir;
      const std::string path = dir.PathOf("table.txt");
      if (earlier) dir.Write("table.txt", std::string(text.size() + 4096, 'z'));
      std::size_t from = 0;
      if (streamed) {
        orvsnp::CStreamedReport report(path);
        for (const std::size_t cut : cuts) {
          report.Add(text.substr(from, cut - from));
          from = cut;
        }
        report.Finish();
        report.Commit();
      } else {
        CReportWriter writer(path);
        for (const std::size_t cut : cuts) {
          writer.Text(text.substr(from, cut - from));
          from = cut;
        }
        writer.Close();
      }
      EXPECT_TRUE(dir.Read("table.txt") == text);
      EXPECT_EQ(dir.List(), std::vector<std::string>{"table.txt"});
      // No disk room taken ahead of the text is left beyond it.
      struct stat file;
      ASSERT_EQ(stat(path.c_str(), &file), 0);
      EXPECT_LE(static_cast<std::uint64_t>(file.st_blocks) * 512, text.size() + (1 << 20));
    }
}

TEST(ReportWriter, APathThatCannotBeOpenedFailsNamingIt) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.PathOf("taken").c_str(), 0755), 0);
  const std::string path = dir.PathOf("taken");
  EXPECT_EQ(FailureOf([&] { CReportWriter writer(path); }), "Can not write report file :" + path);
  const std::string missing = dir.PathOf("missing/report.txt");
  EXPECT_EQ(FailureOf([&] { CReportWriter writer(missing); }),
            "Can not write report file :" + missing);
}

bool HaveFullDevice() {
  struct stat info;
  return stat("/dev/full", &info) == 0;
}

TEST(ReportWriter, AFullDeviceFailsAtCloseForAShortReport) {
  if (!HaveFullDevice()) GTEST_SKIP() << "no /dev/full here";
  CReportWriter writer("/dev/full");
  writer.Text("r1\t").Fixed(1000, 0).Char('\n');
  EXPECT_EQ(FailureOf([&] { writer.Close(); }), "Can not write report file :/dev/full");
}

TEST(ReportWriter, AFullDeviceFailsAsSoonAsAFullBufferIsWritten) {
  if (!HaveFullDevice()) GTEST_SKIP() << "no /dev/full here";
  const std::size_t bufferBytes = 64 * 1024;
  std::size_t writtenBeforeFailure = 0;
  const std::string message = FailureOf([&] {
    CReportWriter writer("/dev/full", bufferBytes);
    const std::string line = "s1\t0.5000\n";
    for (; writtenBeforeFailure < 4 * bufferBytes; writtenBeforeFailure += line.size())
      writer.Text("s1\t").Fixed(0.5, 4).Char('\n');
    writer.Close();
  });
  EXPECT_EQ(message, "Can not write report file :/dev/full");
  EXPECT_LE(writtenBeforeFailure, bufferBytes) << "the failure waited for Close";
  const std::string longText(3 * bufferBytes, 'x');
  EXPECT_EQ(FailureOf([&] { CReportWriter("/dev/full", bufferBytes).Text(longText); }),
            "Can not write report file :/dev/full");
}

TEST(ReportWriter, AWriterLeftByAFailureLeavesTheEarlierReportAsItWas) {
  ScratchDir dir;
  dir.Write("report.txt", "earlier\n");
  const std::string path = dir.PathOf("report.txt");
  EXPECT_EQ(FailureOf([&] {
              CReportWriter writer(path);
              writer.Text("s1\t").Fixed(2499.6, 0).Char('\t').Fixed(0.123456, 4).Char('\n');
              throw orvsnp::CFailure("stopped");
            }),
            "stopped");
  EXPECT_EQ(dir.Read("report.txt"), "earlier\n");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"report.txt"});
}

}  // namespace
