// Pooling of counts files and result lists into one distribution and a
// summary table, with the checks that make the pool count every reference
// SNP once.
#include "pool/CountsPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>
#include <unordered_map>

#include "SnpData/RunSupport.h"

namespace {

// Inputs enter one at a time through Add, which fingerprints the text, parses it as a counts file
// or through ListCounts, and appends its rows to one pooled table. origin_ grows in step with
// those rows, so a clash found later between two rows can name both inputs. Checks against the
// inputs already added run in Add; the samples and position ranges are compared across inputs in
// Pooled, which belongs after the last Add. The text functions at the end read a finished table
// and change nothing in it.
const char* const UNKNOWN_CHROM = ".";
// The r2 taken for a tag written as 0.0000: above 0, below any other edge.
const double TINY_TAG_RSQ = 0.00001;
const std::uint64_t FNV_OFFSET = 14695981039346656037ULL;
const std::uint64_t FNV_PRIME = 1099511628211ULL;

// A best r2 as a result list writes it: fixed, 4 decimals, 0 to 1.
bool ParseListRsq(const std::string& text, double& value, int& tenThousandths) {
  // The length is tested first, which keeps every index below inside the text.
  if (text.size() != 6 || text[1] != '.' || (text[0] != '0' && text[0] != '1')) return false;
  // The digits are gathered as a whole number, so "0.8123" runs through 0, 8, 81, 812 and 8123.
  // ListCounts can then test for a bin edge without floating-point rounding.
  int scaled = text[0] - '0';
  for (size_t i = 2; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    scaled = scaled * 10 + (text[i] - '0');
  }
  // "1.0000" passes as 10000, while "1.0001" gives 10001 and is refused. The outputs are set only
  // after this, so a refused text leaves the caller's values alone.
  if (scaled > 10000) return false;
  value = std::strtod(text.c_str(), nullptr);
  tenThousandths = scaled;
  return true;
}

// from_chars takes no leading blank or plus sign and reports a number too large for a long long;
// the pointer test refuses trailing text such as "12a". value is written even on failure, so the
// result has to be looked at first.
bool ParseListPosition(const std::string& text, double& value) {
  long long whole = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, whole);
  value = static_cast<double>(whole);
  return !text.empty() && read.ec == std::errc() && read.ptr == end;
}

// Completes a line whose level and name the caller has written without a trailing tab. With n 8
// and above5 6, the first share is 0.7500.
void AddShares(std::string& out, const CBinCounts& counts) {
  out += '\t' + std::to_string(counts.n);
  const double values[] = {static_cast<double>(counts.above5), static_cast<double>(counts.above8),
                           static_cast<double>(counts.above9), counts.sumR2};
  for (double value : values) {
    out += '\t';
    // Without SNPs each of the four columns gets NA, which avoids dividing by zero and keeps the
    // number of columns the same.
    if (counts.n == 0)
      out += "NA";
    else
      orvsnp::AppendFixed(out, value / static_cast<double>(counts.n), 4);
  }
  out += '\n';
}

// Sums rows by a key, in the order the keys first appear.
template <class KeyOf>
std::vector<std::pair<std::string, CBinCounts> > SumBy(const CCountsTable& table, KeyOf key) {
  std::vector<std::pair<std::string, CBinCounts> > sums;
  std::unordered_map<std::string, size_t> at;
  for (const CChromCounts& row : table.rows) {
    const std::string name = key(row);
    // sums.size() is the index a new key is about to get; for a known key emplace keeps the old
    // index. Keys A, B, A give 0, 1 and again 0, so the third row is added to the first sum.
    const auto found = at.emplace(name, sums.size());
    if (found.second) sums.emplace_back(name, CBinCounts(table.nBins));
    if (!sums[found.first->second].second.Add(row.counts)) orvsnp::FailOverflow("the counts of " + name);
  }
  return sums;
}

// FNV-1a: each byte is xored in before the multiplication, whose unsigned wraparound is part of
// the method. Reading the text as unsigned char keeps bytes above 127 from being sign-extended
// into the upper bits.
std::uint64_t TextHash(const std::string& text) {
  std::uint64_t hash = FNV_OFFSET;
  for (unsigned char c : text) hash = (hash ^ c) * FNV_PRIME;
  return hash;
}

// The settings in which two runs differ, as "window 50000" for each.
std::string SettingsWords(const CCountsSettings& a, const CCountsSettings& b, bool first) {
  // Both runs are always compared; first only chooses whose values are written. Two calls
  // therefore give the two sides of a message, and an empty result means that these settings
  // agree. Whether the settings are known is left to the caller.
  const CCountsSettings& s = first ? a : b;
  std::string words;
  auto add = [&words](const std::string& word) { words += (words.empty() ? "" : ", ") + word; };
  if (a.window != b.window) add("window " + orvsnp::SettingText(s.window));
  if (a.maf1 != b.maf1) add("maf1 " + orvsnp::SettingText(s.maf1));
  if (a.maf2 != b.maf2) add("maf2 " + orvsnp::SettingText(s.maf2));
  if (a.skipself != b.skipself) add(std::string("skipself ") + (s.skipself ? "1" : "0"));
  if (a.freepass != b.freepass) add(std::string("freepass ") + (s.freepass ? "1" : "0"));
  return words;
}

std::string RangeWords(const CChromCounts& row) {
  return "positions " + std::to_string(row.firstPos) + " to " + std::to_string(row.lastPos);
}

// Whether counts lack what the checks against the other inputs need: the
// settings, or the positions or samples of a row with reference SNPs.
bool LacksChecks(const CCountsTable& table) {
  // Unknown settings are enough on their own. A row without reference SNPs is not asked for
  // positions or samples, as it has nothing that could count twice.
  if (!table.settings.known) return true;
  for (const CChromCounts& row : table.rows)
    if (row.counts.n > 0 && (!row.hasRange || row.samples.empty())) return true;
  return false;
}

}  // namespace

// Turns each line into a record and lets CountResults do the binning, so a list goes through the
// same counting function as records in memory. nBins must be above 0, since the edge test divides
// by it.
CCountsTable ListCounts(const std::string& text, const std::string& path,
                        const std::string& pairName, int nBins, long long& onEdge) {
  // The counts of records that carry only what the list holds.
  std::vector<orvsnp::CSnpPair> records;
  std::unordered_map<std::string, size_t> lineOf;  // by reference SNP name and position
  std::istringstream in(text);
  std::string line;
  size_t lineNumber = 0;
  onEdge = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so messages give the true line; such a line then fails for want
    // of five fields.
    ++lineNumber;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    // getline yields no field after a final tab. Putting the empty one back makes five good
    // columns with a trailing tab count as six, which is refused, instead of passing as five.
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    double rsq = 0, position = 0;
    int scaled = 0;
    // The number of fields is tested before any field is indexed. A line ending in a carriage
    // return fails here as well, because its r2 is then seven characters long.
    if (fields.size() != 5 || fields[0].empty() || !ParseListPosition(fields[1], position) ||
        !ParseListRsq(fields[4], rsq, scaled))
      orvsnp::FailAt(path, lineNumber,
             "not a result-list line (five tab-separated columns ending in an r2 such as 0.8123)");
    // A field cannot contain a tab, so the joined key cannot confuse two different combinations of
    // name and position.
    const auto seen = lineOf.emplace(fields[0] + '\t' + fields[1], lineNumber);
    if (!seen.second)
      orvsnp::FailAt(path, lineNumber,
             "reference SNP " + fields[0] + " at " + fields[1] + " again (first on line " +
                 std::to_string(seen.first->second) +
                 "): not a list of best tags, which has one line per reference SNP, but a table "
                 "of every pair (a full table or a two-panel pair table?)");
    // A "-1" in the tag column marks a reference SNP without a tag. Its record is still counted,
    // but it is neither reported as on an edge nor raised above 0.
    const bool tagged = fields[3] != "-1";
    // With 100 bins an edge falls on every 100 ten-thousandths, so 0.8100 (8100) counts and 0.8123
    // (8123) does not. The ends 0 and 10000 are left out, as no bin lies beyond them.
    if (tagged && scaled > 0 && scaled < 10000 && 10000 % nBins == 0 &&
        scaled % (10000 / nBins) == 0)
      ++onEdge;
    // A tag is kept only for an r2 above 0, so a tag written as 0.0000 had
    // an r2 below 0.00005, in the first bin.
    if (tagged && scaled == 0) rsq = TINY_TAG_RSQ;
    records.emplace_back(fields[0], fields[2], UNKNOWN_CHROM, "", position, 0.0, rsq);
  }
  return orvsnp::CountResults({records}, {pairName}, nBins);
}

// A check that throws here leaves the pool as it was: rows, origins and the input itself are
// appended only after the comparisons have passed.
std::vector<std::string> CCountsPool::Add(const std::string& path, const std::string& text,
                                          const std::string& chrom,
                                          const std::string& listPairName, int listBins) {
  std::vector<std::string> notes;
  Input input;
  input.path = path;
  struct stat file;
  // Device and inode recognise one file under two spellings of its path or through a link. When
  // stat fails the input stays unidentified, and only its path and text are compared.
  if (stat(path.c_str(), &file) == 0) {
    input.identified = true;
    input.dev = file.st_dev;
    input.ino = file.st_ino;
  }
  input.hash = TextHash(text);
  input.size = text.size();
  for (const Input& earlier : inputs_) {
    if (earlier.path == path || (input.identified && earlier.identified &&
                                 earlier.dev == input.dev && earlier.ino == input.ino))
      throw orvsnp::CFailure(path + " and " + earlier.path +
                             " are the same file: its counts would count twice");
    // The texts of earlier inputs are not kept, so a copy under another name is recognised by
    // equal hash and size.
    if (earlier.hash == input.hash && earlier.size == input.size)
      throw orvsnp::CFailure(path + " holds the very text of " + earlier.path +
                             " (a copy?): its counts would count twice");
  }

  CCountsTable part;
  long long onEdge = 0;
  // The content decides how an input is read, not its file name. Gaps in what can be checked
  // become notes and the input is still pooled.
  if (orvsnp::LooksLikeCountsFile(text)) {
    part = orvsnp::ParseCountsFile(text, path);
    if (part.format == 1)
      notes.push_back(path + ": a counts file of the first layout, without the run's settings, "
                             "the reference SNPs' positions and the reference samples: whether "
                             "it pools with the other files cannot be checked (tagreach --counts "
                             "writes them now)");
    else if (LacksChecks(part))
      notes.push_back(path + ": counts without the run's settings, the reference SNPs' positions "
                             "or the reference samples (a pool of a counts file of the first "
                             "layout or of result lists?): whether they pool with the other "
                             "files cannot be checked");
  } else if (text.empty()) {
    throw orvsnp::CFailure(path + " is empty: neither a counts file nor a result list with records");
  } else {
    part = ListCounts(text, path, listPairName, listBins, onEdge);
  }
  // The name is replaced before the rows enter the pool, so the range check and the summary both
  // work with the new one. Rows marked "*" keep their mark.
  if (!chrom.empty())
    for (CChromCounts& row : part.rows)
      if (row.chrom != "*") row.chrom = chrom;

  // The first input fixes the number of bins; for it the comparison below cannot fail.
  if (inputs_.empty()) pooled_.nBins = part.nBins;
  if (part.nBins != pooled_.nBins)
    throw orvsnp::CFailure(path + ": " + std::to_string(part.nBins) + " bins, while " +
                           inputs_.front().path + " has " + std::to_string(pooled_.nBins));
  // Only remembered here and applied in Pooled: clearing the pooled settings at once would lose
  // what later inputs are compared with.
  if (!part.settings.known) anySettingsUnknown_ = true;
  if (part.settings.known) {
    // The first input with known settings becomes the reference for the rest, even if inputs
    // without settings came before it. inputs_.size() is the index this input receives when it is
    // appended below.
    if (!pooled_.settings.known) {
      pooled_.settings = part.settings;
      settingsFrom_ = inputs_.size();
    } else if (!SettingsWords(pooled_.settings, part.settings, true).empty()) {
      throw orvsnp::CFailure(
          path + ": made with " + SettingsWords(pooled_.settings, part.settings, false) + ", but " +
          inputs_[settingsFrom_].path + " with " +
          SettingsWords(pooled_.settings, part.settings, true) +
          ": counts of runs with different settings do not pool");
    }
  }
  // This has to come before inputs_.push_back, while the size is still this input's index. A third
  // input with four rows appends four times 2.
  origin_.insert(origin_.end(), part.rows.size(), inputs_.size());
  pooled_.rows.insert(pooled_.rows.end(), part.rows.begin(), part.rows.end());
  inputs_.push_back(input);
  if (onEdge > 0)
    notes.push_back(path + ": " + std::to_string(onEdge) +
                    " best r2 values lie on a bin edge at 4 decimals; the pooled distribution"
                    " may differ there from one run's (tagreach --counts writes exact counts)");
  return notes;
}

// Each row with known samples is compared with the first such row of its pair name, and only if
// the two come from different inputs.
void CCountsPool::CheckSamples() const {
  // Per pair name the first row with known samples.
  std::unordered_map<std::string, size_t> first;
  for (size_t row = 0; row < pooled_.rows.size(); ++row) {
    const CChromCounts& counts = pooled_.rows[row];
    if (counts.samples.empty()) continue;
    const auto found = first.emplace(counts.pair, row);
    const CChromCounts& earlier = pooled_.rows[found.first->second];
    // found.second is true for the row just entered, which has nothing earlier to be compared
    // with.
    if (found.second || origin_[found.first->second] == origin_[row] ||
        earlier.samples == counts.samples)
      continue;
    throw orvsnp::CFailure(
        "pair " + counts.pair + ": " + inputs_[origin_[row]].path + " and " +
        inputs_[origin_[found.first->second]].path +
        " count it over different reference samples (" + counts.samples + " and " +
        earlier.samples + "): runs over other samples (another population?) need a pair name "
                          "of their own; rename the pair in one of the parameter files");
  }
}

// Sorts the rows and sweeps over them once. Comparing neighbours would not do: with 100 to 900 and
// 200 to 300 from one input and 800 to 950 from another, the third overlaps the first and not the
// second. Remembering the furthest end, 900, finds it.
void CCountsPool::CheckRanges() const {
  // Row indices are sorted, not the rows, so origin_ still matches pooled_.rows and the pooled
  // order stays as added. Rows without a range take no part.
  std::vector<size_t> order;
  for (size_t row = 0; row < pooled_.rows.size(); ++row)
    if (pooled_.rows[row].hasRange) order.push_back(row);
  const std::vector<CChromCounts>& rows = pooled_.rows;
  // Rows of one pair and chromosome become adjacent and ordered by start. An earlier row thus
  // never starts after a later one, and comparing the later start with the earlier end settles
  // whether they overlap.
  std::sort(order.begin(), order.end(), [&rows](size_t a, size_t b) {
    if (rows[a].pair != rows[b].pair) return rows[a].pair < rows[b].pair;
    if (rows[a].chrom != rows[b].chrom) return rows[a].chrom < rows[b].chrom;
    return rows[a].firstPos < rows[b].firstPos;
  });
  // Along each pair and chromosome, the rows reaching furthest of two
  // different inputs: a row overlaps a row of another input exactly when it
  // starts before the furthest end of the other inputs' rows before it.
  const size_t none = pooled_.rows.size();
  // none is one past the last row index and stands for no row yet.
  size_t furthest = none, second = none;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t row = order[k];
    // A new pair or chromosome starts afresh; otherwise ends from the previous group would be
    // taken for overlaps.
    if (k > 0 && (rows[order[k - 1]].pair != rows[row].pair || rows[order[k - 1]].chrom != rows[row].chrom))
      furthest = second = none;
    // furthest and second come from different inputs, so when furthest belongs to this row's own
    // input, second holds the furthest end among the others.
    const size_t other = furthest != none && origin_[furthest] != origin_[row] ? furthest : second;
    // Both ends belong to the range: a row ending at 500 and one starting at 500 overlap.
    if (other != none && rows[row].firstPos <= rows[other].lastPos) {
      const std::string& path = inputs_[origin_[row]].path;
      const std::string& otherPath = inputs_[origin_[other]].path;
      const std::string where = "pair " + rows[row].pair + " on " + rows[row].chrom + ": ";
      // Equal range, samples and counts get a message of their own. This catches repeated records
      // whose files differ as text and so passed the hash comparison in Add.
      if (rows[row].firstPos == rows[other].firstPos && rows[row].lastPos == rows[other].lastPos &&
          rows[row].samples == rows[other].samples && rows[row].counts == rows[other].counts)
        throw orvsnp::CFailure(where + path + " holds the very records of " + otherPath + " (" +
                               RangeWords(rows[row]) +
                               "): the same counts twice (a copy, or a pool of it?)");
      throw orvsnp::CFailure(where + RangeWords(rows[row]) + " in " + path + " overlap " +
                             RangeWords(rows[other]) + " in " + otherPath +
                             ": reference SNPs there would count twice");
    }
    // Keep the two rows of different inputs that reach furthest.
    if (furthest == none || rows[row].lastPos > rows[furthest].lastPos) {
      // The displaced row becomes second only if it is of another input. After an end of 900 from
      // one input and 1000 from another, furthest is 1000 and second 900; a further 1100 from the
      // latter input leaves second at 900.
      if (furthest != none && origin_[furthest] != origin_[row]) second = furthest;
      furthest = row;
    } else if (origin_[row] != origin_[furthest] &&
               (second == none || rows[row].lastPos > rows[second].lastPos)) {
      second = row;
    }
  }
}

// Belongs after the last Add: once the settings are cleared, a later input would have none to be
// compared with. The reference is to the pool's own table and lives as long as the pool.
const CCountsTable& CCountsPool::Pooled() {
  // Samples come first, so inputs that clash in both samples and positions are reported as
  // different samples, with the advice to rename the pair.
  CheckSamples();
  CheckRanges();
  // Counts of unknown settings among them leave the pool's settings unknown,
  // so that a later pool of its counts warns as that of the input would.
  if (anySettingsUnknown_) pooled_.settings = CCountsSettings();
  return pooled_;
}

CBinCounts TotalCounts(const CCountsTable& table) {
  CBinCounts total(table.nBins);
  for (const CChromCounts& row : table.rows)
    if (!total.Add(row.counts)) orvsnp::FailOverflow("the total of the counts");
  return total;
}

// path serves only to name the output in the failure message; nothing is written here.
std::string PooledDistributionText(const CCountsTable& table, const std::string& path) {
  const CBinCounts total = TotalCounts(table);
  // ECDFText takes the number of SNPs as an int, so the limit is tested before the cast below
  // could change the value.
  if (total.n > INT_MAX)
    throw orvsnp::CFailure(path + ": more than " + std::to_string(INT_MAX) +
                           " reference SNPs, which the distribution cannot count");
  // DistributionEdges supplies the bin edges, and the second value of each is then replaced by the
  // pooled count of the bin at the same index.
  orvsnp::vPairDouble distribution = orvsnp::DistributionEdges(table.nBins);
  for (size_t i = 0; i < distribution.size(); ++i)
    distribution[i].second = static_cast<double>(total.bins[i]);
  return orvsnp::ECDFText(distribution, static_cast<int>(total.n));
}

std::string SummaryText(const CCountsTable& table) {
  std::string out =
      "level\tname\tref_snps\tshare_above_0.5\tshare_above_0.8\tshare_above_0.9\tmean_best_r2\n";
  for (const auto& pair : SumBy(table, [](const CChromCounts& row) { return row.pair; })) {
    out += "pair\t" + pair.first;
    AddShares(out, pair.second);
  }
  // Rows without SNPs are dropped for the chromosome lines only. A chromosome with nothing counted
  // gets no line, while a pair with nothing counted keeps its line with NA.
  CCountsTable withSnps;
  withSnps.nBins = table.nBins;
  for (const CChromCounts& row : table.rows)
    if (row.counts.n > 0) withSnps.rows.push_back(row);
  for (const auto& chrom : SumBy(withSnps, [](const CChromCounts& row) { return row.chrom; })) {
    out += "chrom\t" + chrom.first;
    AddShares(out, chrom.second);
  }
  out += "total\t*";
  AddShares(out, TotalCounts(table));
  return out;
}
