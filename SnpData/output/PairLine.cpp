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

const char RSQ_DIGIT_PAIRS[201] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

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
