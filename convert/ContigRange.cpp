/*
 * Turns region and shard text into inclusive position bounds and matches contig names across "chr"
 * spellings. Both parsers split the text at its colon first, then read the bounds as plain digits.
 * Either can return false with the range partly filled, so a caller may use it only after true.
 */
#include "convert/ContigRange.h"

#include <cctype>

namespace tagconvert {

namespace {

// Splits CHR:RANGE at the last colon into the contig and the range text;
// a text without colon is a contig alone.
bool SplitContig(const std::string& text, ContigRange& range, std::string& rangeText,
                 bool& hasRange) {
  if (text.empty() || text.find(',') != std::string::npos) return false;
  const std::size_t colon = text.rfind(':');
  hasRange = colon != std::string::npos;
  if (!hasRange) {
    range = ContigRange{text};
    return true;
  }
  if (colon == 0) return false;
  // A fresh range resets both bounds, which is why an open end such as "10:100-" can return early
  // with `to` still at END_OF_CONTIG.
  range = ContigRange{text.substr(0, colon)};
  rangeText = text.substr(colon + 1);
  return true;
}

}  // namespace

bool ParsePosition(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // At most 12 digits reach this call, so std::stoll can neither throw nor overflow.
  value = std::stoll(text);
  return true;
}

std::string ContigRange::Text() const {
  if (from == 1 && to == END_OF_CONTIG) return contig;
  std::string text = contig + ":" + std::to_string(from) + "-";
  if (to != END_OF_CONTIG) text += std::to_string(to);
  return text;
}

bool ParseRegion(const std::string& text, ContigRange& range) {
  std::string rangeText;
  bool hasRange = false;
  if (!SplitContig(text, range, rangeText, hasRange)) return false;
  if (!hasRange) return true;
  const std::size_t dash = rangeText.find('-');
  if (!ParsePosition(rangeText.substr(0, dash), range.from)) return false;
  if (dash == std::string::npos) {
    range.to = range.from;
    return true;
  }
  const std::string to = rangeText.substr(dash + 1);
  if (to.empty()) return true;
  return ParsePosition(to, range.to) && range.from <= range.to;
}

bool ParseShard(const std::string& text, ContigRange& range) {
  std::string rangeText;
  bool hasRange = false;
  if (!SplitContig(text, range, rangeText, hasRange)) return false;
  if (!hasRange) return true;
  const std::size_t dash = rangeText.find('-');
  if (dash == std::string::npos) return false;
  if (!ParsePosition(rangeText.substr(0, dash), range.from) || range.from < 1) return false;
  const std::string to = rangeText.substr(dash + 1);
  if (to.empty()) return true;
  std::int64_t end = 0;
  if (!ParsePosition(to, end) || end <= range.from) return false;
  // The excluded end becomes an inclusive one: 10:100-200 gives 100 to 199, and 10:200-300 starts
  // at 200.
  range.to = end - 1;
  return true;
}

std::string CanonicalContig(const std::string& name) {
  // "chr" alone has no rest to return and stays as it is.
  if (name.size() > 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'c' &&
      std::tolower(static_cast<unsigned char>(name[1])) == 'h' &&
      std::tolower(static_cast<unsigned char>(name[2])) == 'r')
    return name.substr(3);
  return name;
}

std::string MatchContig(const std::string& wanted, const std::vector<std::string>& names) {
  // An exact match is sought through the whole list first, so "chr10" is not taken for an earlier
  // "10".
  for (const std::string& name : names)
    if (name == wanted) return name;
  const std::string canonical = CanonicalContig(wanted);
  for (const std::string& name : names)
    if (CanonicalContig(name) == canonical) return name;
  return "";
}

}  // namespace tagconvert
