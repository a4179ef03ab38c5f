#include "SnpData/output/PairLine.h"

namespace orvsnp {

namespace {

// The k of the text FormatFixed writes for r2, which lies in [0, 1].
int TextNumberOf(double r2) {
  char text[FixedTextRoom(4)];
  FormatFixed(text, r2, 4);
  return (text[0] - '0') * 10000 + (text[2] - '0') * 1000 + (text[3] - '0') * 100 +
         (text[4] - '0') * 10 + (text[5] - '0');
}

}  // namespace

const char RSQ_DIGIT_PAIRS[200] = {
    '0', '0', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', '0', '6', '0', '7', '0', '8', '0', '9',
    '1', '0', '1', '1', '1', '2', '1', '3', '1', '4', '1', '5', '1', '6', '1', '7', '1', '8', '1', '9',
    '2', '0', '2', '1', '2', '2', '2', '3', '2', '4', '2', '5', '2', '6', '2', '7', '2', '8', '2', '9',
    '3', '0', '3', '1', '3', '2', '3', '3', '3', '4', '3', '5', '3', '6', '3', '7', '3', '8', '3', '9',
    '4', '0', '4', '1', '4', '2', '4', '3', '4', '4', '4', '5', '4', '6', '4', '7', '4', '8', '4', '9',
    '5', '0', '5', '1', '5', '2', '5', '3', '5', '4', '5', '5', '5', '6', '5', '7', '5', '8', '5', '9',
    '6', '0', '6', '1', '6', '2', '6', '3', '6', '4', '6', '5', '6', '6', '6', '7', '6', '8', '6', '9',
    '7', '0', '7', '1', '7', '2', '7', '3', '7', '4', '7', '5', '7', '6', '7', '7', '7', '8', '7', '9',
    '8', '0', '8', '1', '8', '2', '8', '3', '8', '4', '8', '5', '8', '6', '8', '7', '8', '8', '8', '9',
    '9', '0', '9', '1', '9', '2', '9', '3', '9', '4', '9', '5', '9', '6', '9', '7', '9', '8', '9', '9'};

// The edges are found with FormatFixed itself, from the double nearest to
// the midpoint (k - 0.5) / 10000 stepped one double at a time to the edge,
// so that the table gives FormatFixed's bytes for every double, the ties at
// the 16 midpoints that are doubles (odd multiples of 1/32) included.
CRsqTexts::CRsqTexts() {
  for (int k = 0; k < COUNT; ++k) {
    char* const end = FormatFixed(text_[k], k / 10000.0, 4);
    Require(end - text_[k] == static_cast<std::ptrdiff_t>(TEXT_BYTES), "end - text_[k] == TEXT_BYTES");
    std::memset(end, 0, STORED_BYTES - TEXT_BYTES);
  }
  lowest_[0] = 0;
  for (int k = 1; k < COUNT; ++k) {
    double edge = (k - 0.5) / 10000;
    while (TextNumberOf(edge) >= k) edge = std::nextafter(edge, 0.0);
    while (TextNumberOf(edge) < k) edge = std::nextafter(edge, 1.0);
    lowest_[k] = edge;
  }
  lowest_[COUNT] = std::nextafter(1.0, 2.0);
}

const CRsqTexts& CRsqTexts::Get() {
  static const CRsqTexts texts;
  return texts;
}

namespace {

void AppendPrefix(std::string& text, const std::string& id, double pos) {
  text.append(id).push_back('\t');
  AppendFixed(text, pos, 0);
  text.push_back('\t');
}

}  // namespace

void AppendSnpLinePrefix(std::string& text, const CSnpData& snp) {
  AppendPrefix(text, snp.snpID, snp.pos);
}

CSnpLinePrefixes::CSnpLinePrefixes(const std::vector<CSnpData>& snps) {
  ends_.reserve(snps.size() + 1);
  ends_.push_back(0);
  for (const CSnpData& snp : snps) {
    AppendSnpLinePrefix(text_, snp);
    ends_.push_back(text_.size());
  }
  text_.append(PREFIX_COPY_BYTES, '\0');
}

namespace {

// Copies text to out and returns the end of the copy: a text of up to 32
// bytes as two blocks of a fixed size that overlap where they must, so that
// nothing past the text is read.
char* CopyText(char* out, std::string_view text) {
  const char* in = text.data();
  const std::size_t n = text.size();
  if (n >= 16 && n <= 32) {
    std::memcpy(out, in, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8 && n < 16) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else {
    std::memcpy(out, in, n);
  }
  return out + n;
}

}  // namespace

// Any prefix texts: copied by their lengths. The room made is that of the
// line (an r2 of the table has STORED_BYTES of it), so that no more than the
// line is zeroed first.
void AppendPairLine(std::string& text, std::string_view prefix1, std::string_view prefix2,
                    double r2) {
  const std::size_t used = text.size();
  const std::size_t rsqRoom = CRsqTexts::InTable(r2) ? CRsqTexts::STORED_BYTES : RSQ_TEXT_ROOM;
  text.resize(used + prefix1.size() + prefix2.size() + rsqRoom + 1);
  char* out = CopyText(CopyText(&text[used], prefix1), prefix2);
  out = WriteRsq(out, r2);
  *out++ = '\n';
  text.resize(static_cast<std::size_t>(out - text.data()));
}

void AppendPairLine(std::string& text, const std::string& id1, double pos1,
                    const std::string& id2, double pos2, double r2) {
  AppendPrefix(text, id1, pos1);
  AppendPrefix(text, id2, pos2);
  const std::size_t used = text.size();
  text.resize(used + (CRsqTexts::InTable(r2) ? CRsqTexts::STORED_BYTES : RSQ_TEXT_ROOM) + 1);
  char* const end = WriteRsq(&text[used], r2);
  *end = '\n';
  text.resize(static_cast<std::size_t>(end + 1 - text.data()));
}

}  // namespace orvsnp
