// The one reading of a parameter file that the mode test and both
// parameter-file readers share, and the line scanner the two readers use.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A parameter file, read once and only as far as it is asked for, so that a
// FIFO, a pipe or /dev/stdin can be tested for its mode and then read. Lines
// are cut as fgets cuts them with a buffer of PAR_LINE_BYTES: at most
// PAR_LINE_BYTES - 1 bytes, the line end included when it fits, the rest of
// a longer line being the next line. A line ends at a line feed, or at a
// carriage return that no line feed follows (a file with CR-only line ends);
// a CRLF line end stays in its line as fgets keeps it.
class CParFileText {
 public:
  static const int PAR_LINE_BYTES = 256;

  explicit CParFileText(std::string path);
  ~CParFileText();
  CParFileText(const CParFileText&) = delete;
  CParFileText& operator=(const CParFileText&) = delete;

  const std::string& Path() const { return path_; }
  // Stops reading: the file is closed (a writer into a FIFO is not kept
  // waiting through the run); the lines already cut stay.
  void Close();
  // Empty when the file opened and reads; otherwise the path and the
  // system's reason.
  const std::string& ReadProblem() const { return readProblem_; }

  // Where a line came from: the number of the file's line (from 1) that it
  // starts in (a line split by the length limit keeps its number), its
  // length in bytes (it may hold NUL bytes) and whether it is the rest of a
  // line that the limit split.
  struct Place {
    int lineNumber = 0;
    std::size_t length = 0;
    bool continued = false;
  };

  // Copies line n (from 0) into line as fgets would; false when the file has
  // no line n, leaving line as it was.
  bool Line(std::size_t n, char (&line)[PAR_LINE_BYTES], Place& place);

 private:
  // Reads more of the file; false at its end or on a read error.
  bool ReadMore();
  // Cuts the next line from the end of the lines already cut.
  bool CutLine();

  std::string path_;
  int fd_ = -1;
  bool ended_ = false;
  std::string readProblem_;
  std::string bytes_;
  // Start, length and line number of each line cut so far.
  struct Piece {
    std::size_t start;
    Place place;
  };
  std::vector<Piece> pieces_;
  std::size_t cutEnd_ = 0;
  int nextLineNumber_ = 1;
  bool midLine_ = false;  // the last piece ended within a line
};

// Scans the lines of a parameter file in order against patterns of one
// conversion, as sscanf does: the key at the very start of the line, blanks
// before the value skipped. A number must end at a blank or the line end
// (window=100kb does not scan); what follows a blank is ignored. A line that
// holds a NUL byte does not scan. On the first line that is missing or does
// not scan, Problem() names the file, the line, what was expected and what
// was found.
class CParFileScanner {
 public:
  explicit CParFileScanner(CParFileText& text) : text_(text) {}

  // "key=%lf".
  bool Number(const char* key, double& value);
  // "key=%d", as an integer that fits in an int.
  bool Integer(const char* key, int& value);
  // An integer line; any value but 0 is true.
  bool Flag(const char* key, bool& value);
  // "key=%s", or "%s" for an empty key; what names the word in messages.
  bool Word(const char* key, const char* what, std::string& value);
  // "%s %s".
  bool WordPair(const char* what, std::pair<std::string, std::string>& words);

  // The line number of the last line read.
  int LineNumber() const { return place_.lineNumber; }
  const std::string& Problem() const { return problem_; }

 private:
  bool Next(const char* expected);
  bool Fail(const std::string& what);
  // The current line in quotes, for messages.
  std::string Found() const;
  bool HasKey(const char* key) const;
  bool KeyMissing(const char* key);
  // The line did not scan: its key is missing or its value is not kind.
  bool Unscanned(const char* key, const char* kind);
  bool ValueEnds(const char* key, int consumed);

  CParFileText& text_;
  std::size_t nextLine_ = 0;
  char line_[CParFileText::PAR_LINE_BYTES];
  CParFileText::Place place_;
  std::string problem_;
};
