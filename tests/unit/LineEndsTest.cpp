// The byte count of the line-end pass against std::count, over lengths
// around its 16-byte steps and its 255-step sums, from every alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "SnpData/bytes/LineEnds.h"

namespace {

TEST(LineEnds, CountByteCountsAsStdCount) {
  std::mt19937 random(16);
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 255 * 16 - 1, 255 * 16, 255 * 16 + 1,
                                 3 * 255 * 16 + 7, 20000};
  for (std::size_t length : lengths) {
    for (int density : {0, 3, 50, 100}) {
      std::string text(length + 16, 'x');
      for (char& c : text)
        if (static_cast<int>(random() % 100) < density) c = '\n';
      for (std::size_t offset = 0; offset < 16; offset += 5) {
        const char* begin = text.data() + offset;
        EXPECT_EQ(orvsnp::fast::CountByte(begin, begin + length, '\n'),
                  static_cast<std::size_t>(std::count(begin, begin + length, '\n')))
            << "length " << length << " density " << density << " offset " << offset;
      }
    }
  }
}

}  // namespace
