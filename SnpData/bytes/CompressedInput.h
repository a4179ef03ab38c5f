// Text inputs compressed with gzip or bgzip, known by their first two bytes
// (1f 8b), not by their names. A bgzip file (gzip members of at most 64 kB
// each, every one saying its own size) is decompressed block by block on
// every CPU; any other gzip file, of one member or several, in one stream.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvsnp {
namespace input {

// Whether bytes start as a gzip file does.
bool IsGzip(const char* begin, std::size_t size);

// The decompressed bytes of a gzip or bgzip file, checked for NUL bytes as
// they come (a stream of zeros fails at its first block). Fails with
// formatFailure followed by a line naming path and what is wrong with it:
// damaged data, a wrong checksum, a file cut short, a NUL byte (with its
// line).
std::vector<char> Decompress(const char* begin, std::size_t size, const std::string& path,
                             const std::string& formatFailure);

}  // namespace input
}  // namespace orvsnp
