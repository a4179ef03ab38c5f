// The spaced-digit scan of allele codes at every kernel level this CPU runs
// against the plain definition, on random runs of codes broken by every form
// that ends the scan: longer numbers, tabs, double spaces, line ends, letters,
// and the end of the range (the bytes sit at the end of their allocation, so
// that a read past it is caught under the sanitizers).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SnpData/bytes/SpacedDigits.h"
#include "SnpData/cpu/KernelChoice.h"

namespace {

using orvsnp::KernelLevel;

bool Blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The definition: codes while a space and a digit follow each other, the
// last one ended by a blank before the end.
std::size_t PlainCount(const std::string& text, std::size_t count, std::string& values) {
  std::size_t n = 0;
  while (n < count && 2 * n + 2 < text.size() && text[2 * n] == ' ' && text[2 * n + 1] >= '0' &&
         text[2 * n + 1] <= '9')
    ++n;
  if (n > 0 && !Blank(static_cast<unsigned char>(text[2 * n]))) --n;
  values.clear();
  for (std::size_t i = 0; i < n; ++i) values += static_cast<char>(text[2 * i + 1] - '0');
  return n;
}

std::string RandomCodes(std::mt19937& random) {
  std::uniform_int_distribution<int> percent(0, 99);
  const int length = static_cast<int>(random() % 160);
  const int breakPercent = percent(random) < 50 ? 0 : 1 + percent(random) / 10;
  const char* const breaks[] = {" 10", "\t1", "  2", "\n", "\r\n", " a", " 3x", " 65535", "-1",
                                " \x80"};
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (percent(random) < breakPercent)
      text += breaks[random() % 10];
    else
      text += std::string(" ") + static_cast<char>('0' + random() % 10);
  }
  // The range ends after a digit, at a blank or within a pair.
  const int ending = percent(random);
  if (ending < 40) text += "\n";
  else if (ending < 50) text += " ";
  else if (ending < 60 && !text.empty()) text.pop_back();
  return text;
}

TEST(SpacedDigits, EveryKernelReadsTheCodesOfThePlainScan) {
  std::mt19937 random(625);
  for (int trial = 0; trial < 30000; ++trial) {
    const std::string text = RandomCodes(random);
    const std::size_t codes = text.size() / 2 + 2;
    const std::size_t count = random() % 4 == 0 ? random() % codes : codes;
    std::string expected;
    const std::size_t n = PlainCount(text, count, expected);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[text.size() + 1]);
    unsigned char* const begin = bytes.get() + 1;  // the last byte ends the allocation
    std::memcpy(begin, text.data(), text.size());
    for (KernelLevel level : orvsnp::KERNEL_LEVELS) {
      if (!orvsnp::CpuRunsLevel(level)) continue;
      std::vector<char> values(count + 1, 'z');
      const std::size_t got =
          orvsnp::fast::ScanSpacedDigits(begin, begin + text.size(), values.data(), count, level);
      ASSERT_EQ(got, n) << orvsnp::KernelLevelName(level) << " on \"" << text << "\" count " << count;
      ASSERT_EQ(std::string(values.data(), got), expected) << orvsnp::KernelLevelName(level);
      EXPECT_EQ(values[count], 'z') << "written past count at " << orvsnp::KernelLevelName(level);
    }
  }
}

}  // namespace
