// The shared reading of a parameter file cuts its lines as fgets with a
// buffer of 256 bytes cuts them, on random and edge-case texts, except that a
// carriage return that no line feed follows also ends a line.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "tagreach/ParFileScanner.h"

namespace {

struct Piece {
  std::string bytes;
  int lineNumber;
  bool operator==(const Piece& other) const {
    return bytes == other.bytes && lineNumber == other.lineNumber;
  }
};

void PrintTo(const Piece& piece, std::ostream* out) {
  *out << piece.lineNumber << ":" << ::testing::PrintToString(piece.bytes);
}

// The pieces fgets gives, with the number of the line each starts in; the
// length of a piece comes from the file position, as a piece may hold NULs.
std::vector<Piece> FgetsPieces(const std::string& path) {
  std::vector<Piece> pieces;
  FILE* file = std::fopen(path.c_str(), "rb");
  char buffer[CParFileText::PAR_LINE_BYTES];
  int lineNumber = 1;
  long before = 0;
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    const long after = std::ftell(file);
    const std::string bytes(buffer, static_cast<size_t>(after - before));
    pieces.push_back({bytes, lineNumber});
    if (bytes.back() == '\n') ++lineNumber;
    before = after;
  }
  std::fclose(file);
  return pieces;
}

std::vector<Piece> SharedPieces(const std::string& path) {
  CParFileText text(path);
  std::vector<Piece> pieces;
  char line[CParFileText::PAR_LINE_BYTES];
  CParFileText::Place place;
  for (size_t n = 0; text.Line(n, line, place); ++n)
    pieces.push_back({std::string(line, place.length), place.lineNumber});
  return pieces;
}

// Random texts of short and long lines with LF and CRLF ends, blanks, NULs
// and carriage returns that a line feed follows; lines of 253 to 256 bytes
// around the limit are frequent.
std::string RandomText(std::mt19937& random) {
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, 6)(random);
  for (int i = 0; i < lines; ++i) {
    const int kind = std::uniform_int_distribution<int>(0, 3)(random);
    const int length = kind == 0 ? std::uniform_int_distribution<int>(252, 257)(random)
                                 : std::uniform_int_distribution<int>(0, 600)(random);
    for (int k = 0; k < length; ++k) {
      const int c = std::uniform_int_distribution<int>(0, 30)(random);
      text += c == 0 ? '\0' : c == 1 ? ' ' : static_cast<char>('a' + c % 26);
    }
    const int end = std::uniform_int_distribution<int>(0, 3)(random);
    if (end == 1)
      text += "\r\n";
    else if (i + 1 < lines || end == 2)
      text += "\n";
  }
  return text;
}

TEST(ParFileText, CutsLinesAsFgetsDoes) {
  std::mt19937 random(16);
  ScratchDir dir;
  const std::string path = dir.PathOf("run.par");
  std::vector<std::string> texts = {"",
                                    "\n",
                                    "\n\n",
                                    "abc",
                                    std::string(254, 'x') + "\n",
                                    std::string(255, 'x') + "\n",
                                    std::string(254, 'x') + "\r\n",
                                    std::string(253, 'x') + "\r\n",
                                    std::string(600, 'y')};
  for (int i = 0; i < 400; ++i) texts.push_back(RandomText(random));
  for (const std::string& text : texts) {
    dir.Write("run.par", text);
    EXPECT_EQ(SharedPieces(path), FgetsPieces(path)) << ::testing::PrintToString(text);
  }
}

TEST(ParFileText, ALoneCarriageReturnEndsALine) {
  ScratchDir dir;
  dir.Write("run.par", "window=1\rmaf1=2\r\nmaf2=3\r\rlast");
  const std::vector<Piece> expected = {
      {"window=1\r", 1}, {"maf1=2\r\n", 2}, {"maf2=3\r", 3}, {"\r", 4}, {"last", 5}};
  EXPECT_EQ(SharedPieces(dir.PathOf("run.par")), expected);
}

TEST(ParFileText, AFileThatCannotBeReadHasNoLineAndSaysWhy) {
  ScratchDir dir;
  CParFileText missing(dir.PathOf("none.par"));
  char line[CParFileText::PAR_LINE_BYTES] = "kept";
  CParFileText::Place place;
  EXPECT_FALSE(missing.Line(0, line, place));
  EXPECT_STREQ(line, "kept");
  EXPECT_EQ(missing.ReadProblem(),
            dir.PathOf("none.par") + ": cannot be read: No such file or directory");
  CParFileText folder(dir.Path());
  EXPECT_FALSE(folder.Line(0, line, place));
  EXPECT_EQ(folder.ReadProblem(), dir.Path() + ": cannot be read: Is a directory");
}

}  // namespace
