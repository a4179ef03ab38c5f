// The counts file of the pairwise run: written from a run's results, read
// back for pooling (format in CountsFile.h).
#include "SnpData/output/CountsFile.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "SnpData/SnpData.h"
#include "SnpData/output/DistributionBins.h"
#include "SnpData/output/ReportFile.h"

namespace orvsnp {

namespace {

const char* const MAGIC = "tagreach-counts";
// The only format written. A table read from a format 1 file is written in this format too, its
// settings, positions and samples as "*".
const int FORMAT_VERSION = 2;
// Still read: its first line has no settings, and its records lack the positions and samples.
const int FIRST_FORMAT = 1;
// Stands for a value that is unknown or does not apply, so a chrom record may not use it as its
// chromosome name.
const char* const ANY = "*";
// Start value and multiplier of the 64-bit FNV-1a hash. Fingerprints are stored in files, so other
// values here would make the same samples look different from those of files already written.
const std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
const std::uint64_t FNV_PRIME = 1099511628211ULL;


// Thresholds of the above_t columns; a best r2 counts when greater.
const double THRESHOLD5 = 0.5, THRESHOLD8 = 0.8, THRESHOLD9 = 0.9;
// The sum of r2 is a sum of doubles: its bounds from the bins hold up to
// this share of n.
const double SUM_SLACK = 1e-9;

// Counts one SNP into its chromosome's row. The thresholds are strict: an r2 of exactly 0.8 adds
// to above5 but not to above8. The bins of row.counts must already have their size, as they are
// indexed and not grown here.
void AddRecord(CChromCounts& row, const vPairDouble& edges, const CSnpPair& record) {
  CBinCounts& counts = row.counts;
  const double rsq = record.r2;
  // Rounded to a whole number, since ParsePosition accepts no fraction when the file is read back.
  const long long position = std::llround(record.pos1);
  // Until hasRange is set, the first record gives both ends, whatever firstPos and lastPos held
  // before.
  if (!row.hasRange || position < row.firstPos) row.firstPos = position;
  if (!row.hasRange || position > row.lastPos) row.lastPos = position;
  row.hasRange = true;
  ++counts.n;
  if (rsq > THRESHOLD5) ++counts.above5;
  if (rsq > THRESHOLD8) ++counts.above8;
  if (rsq > THRESHOLD9) ++counts.above9;
  counts.sumR2 += rsq;
  const int bin = HighestBinBelow(edges, rsq);
  // A negative bin means that no bin takes this r2. The SNP still counts in n, so the bins may add
  // up to less than n, which Possible allows.
  if (bin >= 0) ++counts.bins[static_cast<size_t>(bin)];
}

// Without a format or precision, to_chars writes the shortest text that reads back as the very
// same double. CheckSum compares sums of r2 exactly, so a text rounded to fewer digits would make
// good files fail.
std::string Shortest(double value) {
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}



std::string ColumnNames(int nBins, int format) {
  std::string names = format == FIRST_FORMAT
                          ? "record\tpair\tchrom\tn"
                          : "record\tpair\tchrom\tfirst_pos\tlast_pos\tsamples\tn";
  names += "\tabove_0.5\tabove_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < nBins; ++i) names += "\tbin_" + std::to_string(i);
  return names;
}

// Keeps empty fields, so that columns stay in their places: "a", tab, tab, "b" gives three fields,
// and an empty line gives one empty field. The result therefore has at least one entry, and
// fields[0] exists.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Takes digits only. A minus sign is refused by hand because from_chars would accept it for a
// signed type; a number above the range of long long fails through read.ec.
bool ParseCount(const std::string& text, long long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  // Reading must have used the whole text, or "12x" would pass as 12.
  return read.ec == std::errc() && read.ptr == end;
}

// Unlike ParseCount it lets a minus sign through, as a rounded position may be negative.
bool ParsePosition(const std::string& text, long long& value) {
  if (text.empty() || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  return read.ec == std::errc() && read.ptr == end;
}

bool ParseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  // The order matters: value is looked at only once from_chars has succeeded. The isfinite test is
  // needed because from_chars also reads "inf" and "nan" as doubles.
  return !text.empty() && read.ec == std::errc() && read.ptr == end && std::isfinite(value) &&
         value >= 0;
}

bool ParseFlag(const std::string& text, bool& value) {
  if (text != "0" && text != "1") return false;
  value = text == "1";
  return true;
}

// "<count>:<16 lowercase hex digits>".
bool IsFingerprint(const std::string& text) {
  // The count before the colon may have any length ParseCount takes, but exactly 16 digits must
  // follow: for "3:" and its digits the colon is at 1 and the size must be 18.
  const size_t colon = text.find(':');
  long long count = 0;
  if (colon == std::string::npos || !ParseCount(text.substr(0, colon), count) ||
      text.size() != colon + 17)
    return false;
  // Capitals are refused because fingerprints are compared as text, and SampleFingerprint writes
  // small letters.
  for (size_t i = colon + 1; i < text.size(); ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
  return true;
}

// Whether the counts of one record can come from a run: no more SNPs in the
// bins or above a threshold than n, each above_t between the SNPs of the
// bins wholly above t and those of the bins reaching above t, and the sum
// of r2 between the sums of the bins' lower and upper edges.
bool Possible(const CBinCounts& counts, const vPairDouble& edges) {
  // Each bin is compared with what is left of n instead of being added first, so huge counts from
  // a file cannot overflow the sum. inBins never exceeds n, which keeps the difference at zero or
  // more.
  long long inBins = 0;
  for (long long bin : counts.bins) {
    if (bin > counts.n - inBins) return false;
    inBins += bin;
  }
  const double thresholds[] = {THRESHOLD5, THRESHOLD8, THRESHOLD9};
  const long long above[] = {counts.above5, counts.above8, counts.above9};
  // Were the lower edges 0, 0.25, 0.5 and 0.75, threshold 0.8 would give surely 0 and perhaps the
  // last bin, as 0.8 lies inside it. For 0.5 both would be the last two bins, since the second bin
  // ends at 0.5 and does not reach above it.
  for (int t = 0; t < 3; ++t) {
    long long surely = 0, perhaps = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
      if (edges[i].first >= thresholds[t]) surely += counts.bins[i];
      // The last bin has no next edge to compare with and is taken as reaching above every
      // threshold.
      if (i + 1 == edges.size() || edges[i + 1].first > thresholds[t]) perhaps += counts.bins[i];
    }
    if (above[t] < surely || above[t] > perhaps) return false;
  }
  double lowest = 0, highest = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    const double bin = static_cast<double>(counts.bins[i]);
    lowest += bin * edges[i].first;
    // The upper edge of a bin is the lower edge of the next one; the last bin ends at 1, the
    // largest r2.
    highest += bin * (i + 1 == edges.size() ? 1.0 : edges[i + 1].first);
  }
  // With n + 1 in place of n, some slack remains even for a record without SNPs.
  const double slack = SUM_SLACK * static_cast<double>(counts.n + 1);
  return counts.sumR2 >= lowest - slack && counts.sumR2 <= highest + slack;
}

// The sums of the records of a run must be the very values the run wrote:
// the sum of r2 is summed in the same order, so it is equal too.
void CheckSum(const CBinCounts& expected, const CBinCounts& found, const std::string& path,
              size_t line, const char* kind) {
  if (!(expected == found))
    FailAt(path, line, std::string("the ") + kind +
                           " record is not the sum of the records before it (a damaged file?)");
}

// For sums made while a file is read, so that the failure names the file and line; sums made in
// memory report through FailOverflow instead.
void AddOrFail(CBinCounts& sum, const CBinCounts& part, const std::string& path, size_t line) {
  if (!sum.Add(part))
    FailAt(path, line, "counts too large to add up (more than 9223372036854775807)");
}

// Reads line 1: the format, bins and (format 2) the settings.
void ParseHead(const std::string& line, const std::string& path, CCountsTable& table) {
  const std::vector<std::string> head = SplitTabs(line);
  if (head.size() < 4 || head[0] != MAGIC || head[2] != "bins")
    FailAt(path, 1, "not a tagreach counts file (its first line must start \"" +
                        std::string(MAGIC) + "\\t2\\tbins\\t<bins>\")");
  if (head[1] == std::to_string(FIRST_FORMAT))
    table.format = FIRST_FORMAT;
  else if (head[1] == std::to_string(FORMAT_VERSION))
    table.format = FORMAT_VERSION;
  else
    FailAt(path, 1, "counts file format " + head[1] + " is not known (this build reads " +
                        std::to_string(FIRST_FORMAT) + " and " + std::to_string(FORMAT_VERSION) +
                        ")");
  long long bins = 0;
  // The limit is checked before the number is narrowed to int and before edges, bins and column
  // names are built from it, so a damaged first line cannot ask for a huge table.
  if (!ParseCount(head[3], bins) || bins < 1 || bins > 100000)
    FailAt(path, 1, "the number of bins must be a whole number from 1 to 100000");
  table.nBins = static_cast<int>(bins);
  if (table.format == FIRST_FORMAT) {
    if (head.size() != 4) FailAt(path, 1, "a format 1 first line has 4 columns");
    return;
  }
  const char* const names[] = {"window", "maf1", "maf2", "skipself", "freepass"};
  // Four leading fields and five settings of two fields each make 14: names stand at 4, 6, 8, 10
  // and 12, their values one further on. The loop stops as soon as good is false, so a short line
  // is never indexed past its end.
  bool good = head.size() == 14;
  for (int i = 0; good && i < 5; ++i) good = head[4 + 2 * i] == names[i];
  if (!good)
    FailAt(path, 1, "the first line must name the settings: window, maf1, maf2, skipself, "
                    "freepass, each followed by its value");
  CCountsSettings& settings = table.settings;
  // The settings are either all "*" or all given. With a mix, the parsers below refuse the "*" and
  // the line fails.
  bool unknown = true;
  for (int i = 0; i < 5; ++i) unknown = unknown && head[5 + 2 * i] == ANY;
  if (unknown) return;
  settings.known = ParseNumber(head[5], settings.window) && ParseNumber(head[7], settings.maf1) &&
                   ParseNumber(head[9], settings.maf2) && ParseFlag(head[11], settings.skipself) &&
                   ParseFlag(head[13], settings.freepass);
  if (!settings.known)
    FailAt(path, 1, "a setting is not a number (window, maf1, maf2) or 0 or 1 (skipself, "
                    "freepass), nor are all of them \"*\"");
}

}  // namespace

// Fixed notation keeps exponents out of the settings: 1000000 is written "1000000", where Shortest
// would give "1e+06". The buffer is large because a very large or very small double takes over 300
// characters in this form.
std::string SettingText(double value) {
  char text[400];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

// Gives the number of samples and a hash of their IDs, in the order of keys: the same samples in
// another order give another text. An empty list leaves the hash at its start value and gives
// "0:cbf29ce484222325".
std::string SampleFingerprint(const std::vector<const SampleKey*>& keys) {
  std::uint64_t hash = FNV_OFFSET;
  auto add = [&hash](const std::string& text) {
    // The unsigned char matters: a signed one would extend the sign of bytes above 127 into the
    // upper bits, and the hash would differ between platforms.
    for (unsigned char c : text) hash = (hash ^ c) * FNV_PRIME;
  };
  for (const SampleKey* key : keys) {
    // A record repeating an earlier one's IDs keeps no IDs of its own: it
    // adds a tab and a line end.
    add(key == nullptr ? std::string() : key->first);
    // The separators keep the IDs apart: without them "ab" with "c" and "a" with "bc" would hash
    // alike.
    add("\t");
    add(key == nullptr ? std::string() : key->second);
    add("\n");
  }
  char hex[17];
  static const char digits[] = "0123456789abcdef";
  // Filled from the right, four bits at a time, so leading zeros are kept and the text has the 16
  // digits IsFingerprint asks for.
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = digits[hash & 15];
  hex[16] = '\0';
  return std::to_string(keys.size()) + ":" + hex;
}

std::string CountsFileName(const std::string& resultFileBase) {
  return resultFileBase + ".counts.txt";
}

// Adds into a copy and takes it over only when no count has overflowed, so a false return leaves
// this object as it was.
bool CBinCounts::Add(const CBinCounts& other) {
  CBinCounts sum = *this;
  // Missing bins count as zero, so a sum that has fewer bins than the part added to it grows to
  // fit.
  if (sum.bins.size() < other.bins.size()) sum.bins.resize(other.bins.size(), 0);
  bool overflow = __builtin_add_overflow(n, other.n, &sum.n) ||
                  __builtin_add_overflow(above5, other.above5, &sum.above5) ||
                  __builtin_add_overflow(above8, other.above8, &sum.above8) ||
                  __builtin_add_overflow(above9, other.above9, &sum.above9);
  for (size_t i = 0; !overflow && i < other.bins.size(); ++i)
    overflow = __builtin_add_overflow(sum.bins[i], other.bins[i], &sum.bins[i]);
  if (overflow) return false;
  sum.sumR2 += other.sumR2;
  *this = std::move(sum);
  return true;
}

// Compares sumR2 exactly, without tolerance, and a different number of bins is also a difference.
bool CBinCounts::operator==(const CBinCounts& other) const {
  return n == other.n && above5 == other.above5 && above8 == other.above8 &&
         above9 == other.above9 && sumR2 == other.sumR2 && bins == other.bins;
}

// Used where sums are made from a table in memory and there is no file line to name.
void FailOverflow(const std::string& what) {
  throw CFailure(what + " overflows: a count above 9223372036854775807");
}

// Builds one row for each chromosome of each pair, in the order in which the records first name
// them. vname needs an entry for every element of results; samples may be shorter, and the pairs
// beyond its end get none.
CCountsTable CountResults(const std::vector<std::vector<CSnpPair> >& results,
                          const std::vector<std::string>& vname, int nBins,
                          const std::vector<std::string>& samples) {
  const vPairDouble edges = DistributionEdges(nBins);
  CCountsTable table;
  table.nBins = nBins;
  for (size_t k = 0; k < results.size(); ++k) {
    // The search for a chromosome starts at this pair's first row, so two pairs that both have
    // chromosome 1 get a row each.
    const size_t first = table.rows.size();
    CChromCounts empty;
    empty.pair = vname[k];
    empty.samples = k < samples.size() ? samples[k] : "";
    empty.counts = CBinCounts(nBins);
    for (const CSnpPair& record : results[k]) {
      size_t row = first;
      while (row < table.rows.size() && table.rows[row].chrom != record.seq1) ++row;
      if (row == table.rows.size()) {
        table.rows.push_back(empty);
        table.rows.back().chrom = record.seq1;
      }
      AddRecord(table.rows[row], edges, record);
    }
    // A pair without reference SNPs still has its pair record, with n 0.
    if (table.rows.size() == first) {
      table.rows.push_back(empty);
      table.rows.back().chrom = ANY;
    }
  }
  return table;
}

// When the settings are not known all five become "*", the form that ParseHead reads back as
// unknown.
std::string CountsHeaderText(const CCountsTable& table) {
  const CCountsSettings& s = table.settings;
  auto value = [&s](const std::string& text) { return s.known ? text : std::string(ANY); };
  return std::string(MAGIC) + "\t" + std::to_string(FORMAT_VERSION) + "\tbins\t" +
         std::to_string(table.nBins) + "\twindow\t" + value(SettingText(s.window)) + "\tmaf1\t" +
         value(SettingText(s.maf1)) + "\tmaf2\t" + value(SettingText(s.maf2)) + "\tskipself\t" +
         value(s.skipself ? "1" : "0") + "\tfreepass\t" + value(s.freepass ? "1" : "0") + "\n" +
         ColumnNames(table.nBins, FORMAT_VERSION) + "\n";
}

// Writes the columns in the order of ColumnNames for format 2. What does not apply to the kind
// becomes "*": the chromosome and range outside a chrom record, the pair and samples in a total.
std::string CountsRecordText(CountsRecord kind, const CChromCounts& row) {
  const bool chrom = kind == CountsRecord::Chrom;
  const bool ranged = chrom && row.hasRange;
  const bool sampled = kind != CountsRecord::Total && !row.samples.empty();
  const CBinCounts& counts = row.counts;
  std::string text = kind == CountsRecord::Chrom ? "chrom" : kind == CountsRecord::Pair ? "pair" : "total";
  text += "\t" + (kind == CountsRecord::Total ? std::string(ANY) : row.pair) + "\t" +
          (chrom ? row.chrom : std::string(ANY)) + "\t" +
          (ranged ? std::to_string(row.firstPos) : std::string(ANY)) + "\t" +
          (ranged ? std::to_string(row.lastPos) : std::string(ANY)) + "\t" +
          (sampled ? row.samples : std::string(ANY)) + "\t" + std::to_string(counts.n) + "\t" +
          std::to_string(counts.above5) + "\t" + std::to_string(counts.above8) + "\t" +
          std::to_string(counts.above9) + "\t" + Shortest(counts.sumR2);
  for (long long bin : counts.bins) text += "\t" + std::to_string(bin);
  text += "\n";
  return text;
}

// Gathers neighbouring rows with the same pair name and samples, with their sum; group.end is one
// past the last row. Rows of a pair that are separated by those of another pair form separate
// groups. An empty table gives no groups.
std::vector<CPairGroup> PairGroups(const CCountsTable& table) {
  std::vector<CPairGroup> groups;
  for (size_t row = 0; row < table.rows.size();) {
    CPairGroup group;
    group.begin = row;
    group.sum.pair = table.rows[row].pair;
    group.sum.chrom = ANY;
    group.sum.samples = table.rows[row].samples;
    group.sum.counts = CBinCounts(table.nBins);
    // The first row of a group always matches itself, so row moves on at least once and the outer
    // loop ends.
    for (; row < table.rows.size() && table.rows[row].pair == group.sum.pair &&
           table.rows[row].samples == group.sum.samples;
         ++row)
      if (!group.sum.counts.Add(table.rows[row].counts)) FailOverflow("the counts of pair " + group.sum.pair);
    group.end = row;
    groups.push_back(std::move(group));
  }
  return groups;
}

void WriteCountsTable(const CCountsTable& table, const std::string& path) {
  CReportWriter out(path);
  FormatCountsTable(table, [&out](const std::string& text) { out.Text(text); });
  out.Close();
}

void WriteCountsFile(const std::vector<std::vector<CSnpPair> >& results,
                     const std::vector<std::string>& vname, const opt2& options,
                     int nBins, const std::vector<std::string>& samples) {
  CCountsTable table = CountResults(results, vname, nBins, samples);
  CCountsSettings& settings = table.settings;
  // CountResults knows nothing of the options; without this flag the header would show "*" for all
  // five settings.
  settings.known = true;
  settings.window = options.window;
  settings.maf1 = options.maf1;
  settings.maf2 = options.maf2;
  settings.skipself = options.skipself;
  settings.freepass = options.freepass;
  WriteCountsTable(table, CountsFileName(options.ResultFileBase));
}

std::string TotalRecordText(const CCountsTable& table) {
  CChromCounts total;
  total.counts = CBinCounts(table.nBins);
  for (const CChromCounts& row : table.rows)
    if (!total.counts.Add(row.counts)) FailOverflow("the total of the counts");
  return CountsRecordText(CountsRecord::Total, total);
}

bool LooksLikeCountsFile(const std::string& text) {
  const std::string start = std::string(MAGIC) + "\t";
  // Also right for a text shorter than the mark, as compare then takes what there is and finds it
  // unequal.
  return text.compare(0, start.size(), start) == 0;
}

// Checks each record against those before it: chrom records add up in open until their pair record
// closes them, and one total record ends the file. The rows kept are the chrom records, and the
// pair record itself for a pair that has none.
CCountsTable ParseCountsFile(const std::string& text, const std::string& path) {
  std::istringstream in(text);
  std::string line;
  size_t lineNumber = 1;
  CCountsTable table;
  std::getline(in, line);
  ParseHead(line, path, table);
  const vPairDouble edges = DistributionEdges(table.nBins);
  const bool first = table.format == FIRST_FORMAT;
  // Format 2 has first_pos, last_pos and samples after chrom.
  const size_t at = first ? 3 : 6;
  // The five are n, the three above columns and the sum of r2. Format 2 with 10 bins has 6 + 5 +
  // 10 = 21 columns.
  const size_t columnCount = at + 5 + static_cast<size_t>(table.nBins);
  if (!std::getline(in, line) || (++lineNumber, line != ColumnNames(table.nBins, table.format)))
    FailAt(path, lineNumber, "the second line must hold the column names");

  bool totalSeen = false;
  CChromCounts open;  // the pair whose chrom records come, with their sum
  open.counts = CBinCounts(table.nBins);
  bool pairOpen = false;
  CBinCounts total(table.nBins);
  while (std::getline(in, line)) {
    ++lineNumber;
    // Even an empty line after the total fails; the line end of the total record itself starts no
    // new line.
    if (totalSeen) FailAt(path, lineNumber, "text after the total record");
    const std::vector<std::string> fields = SplitTabs(line);
    // Must come before the fields are read, as all later indexes rely on this count.
    if (fields.size() != columnCount)
      FailAt(path, lineNumber, "expected " + std::to_string(columnCount) + " tab-separated columns, found " +
                                   std::to_string(fields.size()));
    CChromCounts row;
    row.pair = fields[1];
    row.chrom = fields[2];
    CBinCounts& counts = row.counts;
    counts = CBinCounts(table.nBins);
    bool good = ParseCount(fields[at], counts.n) && ParseCount(fields[at + 1], counts.above5) &&
                ParseCount(fields[at + 2], counts.above8) && ParseCount(fields[at + 3], counts.above9) &&
                ParseNumber(fields[at + 4], counts.sumR2);
    for (size_t i = 0; good && i < counts.bins.size(); ++i) good = ParseCount(fields[at + 5 + i], counts.bins[i]);
    if (!good)
      FailAt(path, lineNumber, "a count is not a whole number from 0 to 9223372036854775807 (or the "
                               "r2 sum not a number)");
    // Needs the counts parsed first: its bounds assume that they are not negative.
    if (!Possible(counts, edges))
      FailAt(path, lineNumber, "counts that no run can give (more SNPs in bins or above a threshold "
                               "than n, or counts above a threshold or a sum of r2 that the bins "
                               "do not allow)");
    const std::string& kind = fields[0];
    if (!first) {
      // A single "*" does not count as unknown; it goes on to ParsePosition, which refuses it.
      const bool unknownRange = fields[3] == ANY && fields[4] == ANY;
      const bool ranged = !unknownRange && ParsePosition(fields[3], row.firstPos) &&
                          ParsePosition(fields[4], row.lastPos) && row.firstPos <= row.lastPos;
      if (!unknownRange && !ranged)
        FailAt(path, lineNumber, "first_pos and last_pos must be whole numbers, the first not above "
                                 "the last, or both \"*\"");
      if (kind != "chrom" && ranged)
        FailAt(path, lineNumber, "only a chrom record has first_pos and last_pos");
      row.hasRange = ranged;
      if (fields[5] != ANY && !IsFingerprint(fields[5]))
        FailAt(path, lineNumber, "samples must read <count>:<16 hexadecimal digits>, or \"*\"");
      if (kind == "total" && fields[5] != ANY) FailAt(path, lineNumber, "a total record has samples *");
      // Unknown samples are kept as an empty text, which CountsRecordText turns back into "*".
      if (fields[5] != ANY) row.samples = fields[5];
    }

    if (kind == "chrom") {
      if (row.pair.empty() || row.chrom.empty() || row.chrom == ANY)
        FailAt(path, lineNumber, "a chrom record needs a pair name and a chromosome");
      // An open pair must be closed by its own pair record before another pair, or the same pair
      // with other samples, may begin.
      if (pairOpen && (row.pair != open.pair || row.samples != open.samples))
        FailAt(path, lineNumber, "pair " + open.pair + " has no pair record");
      if (!pairOpen) {
        open.pair = row.pair;
        open.samples = row.samples;
        open.counts = CBinCounts(table.nBins);
        pairOpen = true;
      }
      AddOrFail(open.counts, counts, path, lineNumber);
      table.rows.push_back(row);
    } else if (kind == "pair") {
      if (pairOpen && (row.pair != open.pair || row.samples != open.samples))
        FailAt(path, lineNumber, "pair " + open.pair + " has no pair record");
      if (row.chrom != ANY) FailAt(path, lineNumber, "a pair record has chrom *");
      if (!pairOpen) {
        // No chrom record: a pair without reference SNPs.
        CheckSum(CBinCounts(table.nBins), counts, path, lineNumber, "pair");
        // Kept with chrom "*" and zero counts, the same row CountResults makes for such a pair, so
        // the pair is not lost when the table is written again.
        table.rows.push_back(row);
      } else {
        CheckSum(open.counts, counts, path, lineNumber, "pair");
      }
      AddOrFail(total, counts, path, lineNumber);
      pairOpen = false;
    } else if (kind == "total") {
      if (pairOpen) FailAt(path, lineNumber, "pair " + open.pair + " has no pair record");
      if (row.pair != ANY || row.chrom != ANY) FailAt(path, lineNumber, "a total record has pair and chrom *");
      CheckSum(total, counts, path, lineNumber, "total");
      totalSeen = true;
    } else {
      FailAt(path, lineNumber, "unknown record \"" + kind + "\" (chrom, pair or total)");
    }
  }
  // Without a total record a file cut off between two records would pass as complete.
  if (!totalSeen) FailAt(path, lineNumber, "the file ends before its total record (cut short?)");
  return table;
}

}  // namespace orvsnp
