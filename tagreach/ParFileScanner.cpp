// The shared reading of a parameter file and its line scanner.
#include "tagreach/ParFileScanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes asked for per read; a FIFO gives what it holds.
const std::size_t READ_BLOCK_BYTES = 4096;
// Longest piece of a line quoted in a message.
const std::size_t QUOTE_BYTES = 80;
const char UTF8_BOM[] = "\xEF\xBB\xBF";

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// text in double quotes, without its line end, bytes that do not print as
// \xHH, cut after QUOTE_BYTES bytes.
std::string Quoted(const char* text, std::size_t length) {
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  std::string out = "\"";
  for (std::size_t i = 0; i < length && i < QUOTE_BYTES; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  out += length > QUOTE_BYTES ? "\"..." : "\"";
  return out;
}

}  // namespace

CParFileText::CParFileText(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    readProblem_ = path_ + ": cannot be read: " + std::strerror(errno);
    ended_ = true;
  }
}

CParFileText::~CParFileText() { Close(); }

void CParFileText::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = true;
}

bool CParFileText::ReadMore() {
  if (ended_) return false;
  char block[READ_BLOCK_BYTES];
  for (;;) {
    const ssize_t length = ::read(fd_, block, sizeof block);
    if (length > 0) {
      bytes_.append(block, static_cast<std::size_t>(length));
      return true;
    }
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) readProblem_ = path_ + ": cannot be read: " + std::strerror(errno);
    Close();
    return false;
  }
}

// The next piece: up to a line feed, a lone carriage return or
// PAR_LINE_BYTES - 1 bytes, whichever comes first.
bool CParFileText::CutLine() {
  const std::size_t limit = PAR_LINE_BYTES - 1;
  const std::size_t start = cutEnd_;
  std::size_t end = start;
  bool endsLine = false;
  while (end - start < limit) {
    if (end == bytes_.size() && !ReadMore()) break;
    const char c = bytes_[end++];
    if (c == '\n') {
      endsLine = true;
      break;
    }
    if (c == '\r') {
      if (end == bytes_.size()) ReadMore();
      if (end == bytes_.size() || bytes_[end] != '\n') {
        endsLine = true;
        break;
      }
    }
  }
  if (end == start) return false;
  if (end == bytes_.size() && !endsLine && !ReadMore()) endsLine = true;  // the last line
  Piece piece;
  piece.start = start;
  piece.place.lineNumber = nextLineNumber_;
  piece.place.length = end - start;
  piece.place.continued = midLine_;
  pieces_.push_back(piece);
  midLine_ = !endsLine;
  if (endsLine) ++nextLineNumber_;
  cutEnd_ = end;
  return true;
}

bool CParFileText::Line(std::size_t n, char (&line)[PAR_LINE_BYTES], Place& place) {
  while (pieces_.size() <= n)
    if (!CutLine()) return false;
  const Piece& piece = pieces_[n];
  std::memcpy(line, bytes_.data() + piece.start, piece.place.length);
  line[piece.place.length] = '\0';
  place = piece.place;
  return true;
}

bool CParFileScanner::Fail(const std::string& what) {
  problem_ = text_.Path() + ":" + std::to_string(place_.lineNumber) + ": " + what;
  if (place_.continued)
    problem_ += " (the rest of a line longer than " +
                std::to_string(CParFileText::PAR_LINE_BYTES - 2) + " characters)";
  return false;
}

std::string CParFileScanner::Found() const { return Quoted(line_, place_.length); }

bool CParFileScanner::Next(const char* expected) {
  if (text_.Line(nextLine_, line_, place_)) {
    ++nextLine_;
    // sscanf would stop at a NUL and read the line's start as all of it:
    // "ResultFileBase=out\0x" would name the reports "out".
    if (std::memchr(line_, '\0', place_.length) != nullptr)
      return Fail("a NUL byte; this is not a text file");
    return true;
  }
  if (!text_.ReadProblem().empty()) {
    problem_ = text_.ReadProblem();
  } else {
    // The number the missing line would have: one past the last line.
    problem_ = text_.Path() + ": the file ends " +
               (nextLine_ > 0 ? "after line " + std::to_string(place_.lineNumber)
                              : std::string("before line 1")) +
               "; the next line should hold " + expected;
  }
  return false;
}

// Names what stands where key= should; with a hint for the usual mistakes.
bool CParFileScanner::KeyMissing(const char* key) {
  const std::string keyText = std::string(key) + "=";
  std::string what =
      "expected a line starting " + Quoted(keyText.data(), keyText.size()) + ", found " + Found();
  const std::size_t keyLength = std::strlen(key);
  std::size_t afterKey = keyLength;
  while (std::strncmp(line_, key, keyLength) == 0 &&
         (line_[afterKey] == ' ' || line_[afterKey] == '\t'))
    ++afterKey;
  if (std::strncmp(line_, UTF8_BOM, 3) == 0)
    what += " (the file starts with a UTF-8 byte-order mark; save it without one)";
  else if (line_[0] == '#')
    what += " (comment lines are not part of the format)";
  else if (afterKey > keyLength && line_[afterKey] == '=')
    what += " (no blank may stand between a key and its =)";
  return Fail(what);
}

bool CParFileScanner::HasKey(const char* key) const {
  const std::size_t keyLength = std::strlen(key);
  return std::strncmp(line_, key, keyLength) == 0 && line_[keyLength] == '=';
}

bool CParFileScanner::Unscanned(const char* key, const char* kind) {
  if (!HasKey(key)) return KeyMissing(key);
  return Fail(std::string(key) + "= takes " + kind + ", found " + Found());
}

bool CParFileScanner::ValueEnds(const char* key, int consumed) {
  const char after = line_[consumed];
  if (after == '\0' || IsBlank(after)) return true;
  const char* value = line_ + std::strlen(key) + 1;
  while (IsBlank(*value)) ++value;
  std::size_t restLength = 0;
  while (line_[consumed + restLength] != '\0' && !IsBlank(line_[consumed + restLength]))
    ++restLength;
  return Fail(std::string(key) + "= value " +
              Quoted(value, static_cast<std::size_t>(line_ + consumed - value)) +
              " is followed directly by " + Quoted(line_ + consumed, restLength) +
              "; a value ends at a blank or the line end");
}

bool CParFileScanner::Number(const char* key, double& value) {
  if (!Next((std::string("\"") + key + "=\" and a number").c_str())) return false;
  const std::string pattern = std::string(key) + "=%lf%n";
  int consumed = 0;
  if (std::sscanf(line_, pattern.c_str(), &value, &consumed) != 1)
    return Unscanned(key, "a number");
  // glibc's %lf takes a dangling exponent ("1e", "1e+") as part of the
  // number; strtod stops before it, so that "window=1e" is no window of 1.
  char* numberEnd = nullptr;
  (void)std::strtod(line_ + std::strlen(key) + 1, &numberEnd);
  if (numberEnd < line_ + consumed) consumed = static_cast<int>(numberEnd - line_);
  return ValueEnds(key, consumed);
}

// The integer is scanned as a long: %d leaves a number beyond int undefined,
// and glibc cuts it to its low 32 bits, so that number=4294967297 would read
// as 1. A number that does not fit in an int does not scan.
bool CParFileScanner::Integer(const char* key, int& value) {
  if (!Next((std::string("\"") + key + "=\" and an integer").c_str())) return false;
  const std::string pattern = std::string(key) + "=%ld%n";
  long wide = 0;
  int consumed = 0;
  if (std::sscanf(line_, pattern.c_str(), &wide, &consumed) != 1)
    return Unscanned(key, "an integer");
  if (wide < INT_MIN || wide > INT_MAX)
    return Fail(std::string(key) + "= takes an integer from " + std::to_string(INT_MIN) + " to " +
                std::to_string(INT_MAX) + ", found " + Found());
  if (!ValueEnds(key, consumed)) return false;
  value = static_cast<int>(wide);
  return true;
}

bool CParFileScanner::Flag(const char* key, bool& value) {
  int number = 0;
  if (!Integer(key, number)) return false;
  value = number != 0;
  return true;
}

// A word cannot be longer than the line it comes from, so a destination of
// the line's size always holds it.
bool CParFileScanner::Word(const char* key, const char* what, std::string& value) {
  const bool keyed = key[0] != '\0';
  const std::string expected =
      keyed ? "\"" + std::string(key) + "=\" and " + what : std::string(what);
  if (!Next(expected.c_str())) return false;
  const std::string pattern = keyed ? std::string(key) + "=%s" : std::string("%s");
  char word[CParFileText::PAR_LINE_BYTES];
  if (std::sscanf(line_, pattern.c_str(), word) != 1) {
    if (keyed) return Unscanned(key, what);
    return Fail("expected " + expected + ", found " + Found());
  }
  value = word;
  return true;
}

bool CParFileScanner::WordPair(const char* what, std::pair<std::string, std::string>& words) {
  if (!Next(what)) return false;
  char first[CParFileText::PAR_LINE_BYTES];
  char second[CParFileText::PAR_LINE_BYTES];
  if (std::sscanf(line_, "%s %s", first, second) != 2)
    return Fail(std::string("expected ") + what + ", found " + Found());
  words = std::make_pair(std::string(first), std::string(second));
  return true;
}
