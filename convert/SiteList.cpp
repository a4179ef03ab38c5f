/*
 * Holds a list of wanted SNPs, given by name, by position or as BED intervals, and tells whether a
 * record is on it. The constructor reads the file, settles the format, stores each line through
 * AddLine and then prepares the intervals for the binary search in Lists. MarkFound notes the
 * listed SNPs that turned up, and NotFound counts the rest. Intervals longer than one base take
 * part in Lists but not in that count. Position lookups go through SitesOf, which remembers the
 * last contig asked for.
 */
#include "convert/SiteList.h"

#include <htslib/bgzf.h>

#include <algorithm>
#include <cctype>

#include "SnpData/SnpData.h"

namespace tagconvert {

namespace {

// The whole file, plain or gzip-compressed.
std::string ReadTextFile(const std::string& path) {
  BGZF* file = bgzf_open(path.c_str(), "r");
  if (file == nullptr) throw orvsnp::CFailure("cannot read " + path);
  std::string text;
  char buffer[65536];
  ssize_t got;
  while ((got = bgzf_read(file, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  // Asked before closing, since bgzf_close frees the handle; it decides which error message fits.
  const bool compressed = bgzf_compression(file) != 0;  // 1 gzip, 2 bgzip
  bgzf_close(file);
  if (got < 0 && compressed)
    throw orvsnp::CFailure("cannot read " + path +
                           ": its gzip data is damaged or cut short, or what follows its last "
                           "gzip member is not gzip data");
  if (got < 0) throw orvsnp::CFailure("cannot read " + path);
  return text;
}

// The fields of every line that is neither blank nor a comment, with its
// 1-based number; LF, CRLF and CR all end a line.
struct DataLine {
  int number;
  std::vector<std::string> fields;
};

std::vector<DataLine> DataLines(const std::string& text, bool bed) {
  std::vector<DataLine> lines;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    std::vector<std::string> fields;
    std::size_t i = start;
    while (i < end) {
      while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < end && text[j] != ' ' && text[j] != '\t') ++j;
      if (j > i) fields.push_back(text.substr(i, j - i));
      i = j;
    }
    const bool comment = !fields.empty() && fields[0][0] == '#';
    // Skipped in BED files only; in another list these words could be SNP names.
    const bool header = bed && !fields.empty() && (fields[0] == "track" || fields[0] == "browser");
    if (!fields.empty() && !comment && !header) lines.push_back({number, std::move(fields)});
    start = end;
    // CRLF is stepped over as one line end; taken as two, it would add a blank line and put later
    // line numbers out.
    if (start < text.size())
      start += text[start] == '\r' && start + 1 < text.size() && text[start + 1] == '\n' ? 2 : 1;
  }
  return lines;
}

bool IsWholeNumber(const std::string& text) {
  std::int64_t value;
  return ParsePosition(text, value);
}

// Ignores case in text only, so `end` must be given in lower case: "X.BED" ends with ".bed".
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i])
      return false;
  return true;
}

}  // namespace

CSiteList::CSiteList(const std::string& path) : path_(path) {
  const bool bed = EndsWith(path, ".bed") || EndsWith(path, ".bed.gz");
  const std::vector<DataLine> lines = DataLines(ReadTextFile(path), bed);
  if (lines.empty()) throw orvsnp::CFailure(path + " names no SNP");
  // The format has to be settled before the first AddLine, which reads fields by it. Outside BED
  // the first data line decides for the whole file: "1 12345" means positions, while "rs1 rs2"
  // does not.
  if (bed)
    format_ = Format::BED;
  else if (lines[0].fields.size() >= 2 && IsWholeNumber(lines[0].fields[1]))
    format_ = Format::POSITIONS;
  for (const DataLine& line : lines) AddLine(line.fields, line.number);
  for (auto& entry : contigs_) {
    ContigSites& sites = entry.second;
    std::sort(sites.stretches.begin(), sites.stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    // reach[i] is the farthest end among stretches 0 to i in order of start. Stretches 10-100,
    // 20-30 and 200-210 give 100, 100 and 210.
    std::int64_t reach = 0;
    for (const Stretch& stretch : sites.stretches) {
      reach = std::max(reach, stretch.to);
      sites.reach.push_back(reach);
    }
  }
}

void CSiteList::AddLine(const std::vector<std::string>& fields, int lineNumber) {
  if (format_ == Format::NAMES) {
    // Every field is a name, so a line may hold several.
    names_.insert(fields.begin(), fields.end());
    return;
  }
  const std::string where = orvsnp::FileLine(path_, lineNumber) + ": ";
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (format_ == Format::BED) {
    if (fields.size() < 3 || !ParsePosition(fields[1], from) || !ParsePosition(fields[2], to))
      throw orvsnp::CFailure(where + "expected CHROM START END (BED, 0-based)");
    if (to <= from) throw orvsnp::CFailure(where + "END must lie after START");
    // A BED start is 0-based and its end exclusive, so only the start moves: "9 10" becomes the
    // single position 10.
    ++from;
  } else {
    if (fields.size() < 2 || !ParsePosition(fields[1], from))
      throw orvsnp::CFailure(where + "expected CHROM POS");
    // With two fields the line stands for one position; a third that reads as a number makes it a
    // range, both ends included.
    to = from;
    if (fields.size() >= 3 && ParsePosition(fields[2], to) && to < from)
      throw orvsnp::CFailure(where + "TO lies before FROM");
    if (from < 1) throw orvsnp::CFailure(where + "positions start at 1");
  }
  ContigSites& sites = contigs_[CanonicalContig(fields[0])];
  // Single positions are kept apart because they can be marked as found one by one.
  if (from == to)
    sites.positions.insert(from);
  else
    sites.stretches.push_back({from, to});
}

const CSiteList::ContigSites* CSiteList::SitesOf(const std::string& contig) const {
  // Records of one contig tend to follow each other, so the last answer is kept, including null
  // for a contig not listed. An empty lastContig_ means that nothing is cached yet. The cache is
  // written even in const calls, so threads sharing a list must take turns.
  if (contig != lastContig_ || lastContig_.empty()) {
    const auto found = contigs_.find(CanonicalContig(contig));
    lastContig_ = contig;
    lastSites_ = found == contigs_.end() ? nullptr : &found->second;
  }
  return lastSites_;
}

bool CSiteList::Lists(const std::string& name, const std::string& contig,
                      std::int64_t pos) const {
  if (format_ == Format::NAMES) return names_.count(name) != 0;
  const ContigSites* sites = SitesOf(contig);
  if (sites == nullptr) return false;
  if (sites->positions.count(pos) != 0) return true;
  // The last stretch starting at or before pos, and the farthest any of
  // them and those before it reach.
  const auto after = std::upper_bound(sites->stretches.begin(), sites->stretches.end(), pos,
                                      [](std::int64_t p, const Stretch& s) { return p < s.from; });
  if (after == sites->stretches.begin()) return false;
  // With the stretches 10-100, 20-30 and 200-210, position 50 comes after the start of 20-30,
  // which ends too early, but the reach there is 100, so it is listed.
  return sites->reach[after - sites->stretches.begin() - 1] >= pos;
}

void CSiteList::MarkFound(const std::string& name, const std::string& contig, std::int64_t pos) {
  if (format_ == Format::NAMES) {
    // The name is not checked against names_, so pass only names that Lists accepts: NotFound
    // subtracts the sizes of the two sets. Repeats count once.
    foundNames_.insert(name);
    return;
  }
  // SitesOf returns a const pointer so that Lists can use it; this method is not const, so it may
  // change the entry.
  ContigSites* sites = const_cast<ContigSites*>(SitesOf(contig));
  if (sites != nullptr && sites->positions.count(pos) != 0) sites->found.insert(pos);
}

// The range narrows positions only; names carry no position, so they are all counted whatever the
// range.
std::size_t CSiteList::NotFound(const ContigRange* range) const {
  if (format_ == Format::NAMES) return names_.size() - foundNames_.size();
  std::size_t count = 0;
  for (const auto& entry : contigs_) {
    if (range != nullptr && entry.first != CanonicalContig(range->contig)) continue;
    for (std::int64_t pos : entry.second.positions)
      if ((range == nullptr || range->Contains(pos)) && entry.second.found.count(pos) == 0)
        ++count;
  }
  return count;
}

std::string CSiteList::Counted(std::size_t count) const {
  const std::string word = format_ == Format::NAMES ? "name" : "position";
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace tagconvert
