// Decompression of gzip and bgzip inputs.
#include "SnpData/bytes/CompressedInput.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "SnpData/bytes/InputBytes.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace input {

namespace {

const unsigned char GZIP_ID1 = 0x1f;
const unsigned char GZIP_ID2 = 0x8b;
const unsigned char DEFLATE_METHOD = 8;
const unsigned char FLAG_EXTRA = 4;
// A bgzip block header: the fixed gzip header, XLEN 6 and the BC subfield.
const std::size_t BGZF_HEADER_BYTES = 18;
// The CRC-32 and the size of the uncompressed data end every member.
const std::size_t GZIP_TRAILER_BYTES = 8;
const std::size_t BGZF_MAX_BLOCK_BYTES = 65536;
// Blocks decompressed by one piece of work.
const std::size_t BLOCKS_PER_CHUNK = 64;
const std::size_t STREAM_OUTPUT_BYTES = std::size_t(1) << 20;

std::uint32_t Little16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Little32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[noreturn]] void Fail(const std::string& formatFailure, const std::string& path,
                       const std::string& what) {
  throw CFailure(WithLine(formatFailure, path + ": " + what));
}

// The NUL failure for decompressed bytes, whose lines are counted in them.
[[noreturn]] void FailNul(const std::string& formatFailure, const std::string& path,
                          const char* begin, const char* nul) {
  Fail(formatFailure, path,
       "line " + std::to_string(LineNumberAt(begin, nul)) +
           " (decompressed): a NUL byte; this is not a text file");
}

struct BgzfBlock {
  std::size_t offset;      // of the block in the file
  std::size_t compressed;  // bytes of deflate data
  std::size_t output;      // where its bytes go in the output
  std::size_t size;        // of its bytes
  std::uint32_t crc;
};

// The size of the bgzip block at p, or 0 when the member there is no bgzip
// block (any other gzip member).
std::size_t BgzfBlockBytes(const unsigned char* p, std::size_t left) {
  if (left < BGZF_HEADER_BYTES + GZIP_TRAILER_BYTES) return 0;
  if (p[0] != GZIP_ID1 || p[1] != GZIP_ID2 || p[2] != DEFLATE_METHOD || !(p[3] & FLAG_EXTRA))
    return 0;
  if (Little16(p + 10) != 6 || p[12] != 'B' || p[13] != 'C' || Little16(p + 14) != 2) return 0;
  const std::size_t bytes = Little16(p + 16) + 1;
  if (bytes < BGZF_HEADER_BYTES + GZIP_TRAILER_BYTES || bytes > left) return 0;
  return bytes;
}

// The blocks of a file made of bgzip blocks only; empty for any other.
std::vector<BgzfBlock> BgzfBlocks(const unsigned char* data, std::size_t size) {
  std::vector<BgzfBlock> blocks;
  std::size_t output = 0;
  for (std::size_t at = 0; at < size;) {
    const std::size_t bytes = BgzfBlockBytes(data + at, size - at);
    if (bytes == 0) return std::vector<BgzfBlock>();
    const unsigned char* trailer = data + at + bytes - GZIP_TRAILER_BYTES;
    BgzfBlock block;
    block.offset = at;
    block.compressed = bytes - BGZF_HEADER_BYTES - GZIP_TRAILER_BYTES;
    block.output = output;
    block.size = Little32(trailer + 4);
    block.crc = Little32(trailer);
    if (block.size > BGZF_MAX_BLOCK_BYTES) return std::vector<BgzfBlock>();
    output += block.size;
    blocks.push_back(block);
    at += bytes;
  }
  return blocks;
}

std::vector<char> DecompressBgzf(const unsigned char* data, const std::vector<BgzfBlock>& blocks,
                                 const std::string& path, const std::string& formatFailure) {
  const std::size_t total = blocks.back().output + blocks.back().size;
  std::vector<char> out(total);
  const std::size_t chunkCount = (blocks.size() + BLOCKS_PER_CHUNK - 1) / BLOCKS_PER_CHUNK;
  RunChunksInOrder(
      chunkCount,
      [&](std::size_t chunk) {
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater) throw CFailure("out of memory while decompressing " + path);
        const std::size_t last = std::min(blocks.size(), (chunk + 1) * BLOCKS_PER_CHUNK);
        for (std::size_t b = chunk * BLOCKS_PER_CHUNK; b < last; ++b) {
          const BgzfBlock& block = blocks[b];
          char* target = out.data() + block.output;
          std::size_t got = 0;
          const libdeflate_result result =
              libdeflate_deflate_decompress(inflater.get(), data + block.offset + BGZF_HEADER_BYTES,
                                            block.compressed, target, block.size, &got);
          if (result != LIBDEFLATE_SUCCESS || got != block.size)
            Fail(formatFailure, path,
                 "bgzip block " + std::to_string(b + 1) + " is damaged and cannot be decompressed");
          if (libdeflate_crc32(0, target, block.size) != block.crc)
            Fail(formatFailure, path,
                 "bgzip block " + std::to_string(b + 1) + " has a wrong checksum");
        }
      },
      [](std::size_t) {});
  // The first NUL byte, in order, is named.
  const void* nul = total == 0 ? nullptr : std::memchr(out.data(), 0, total);
  if (nul != nullptr) FailNul(formatFailure, path, out.data(), static_cast<const char*>(nul));
  return out;
}

std::vector<char> DecompressStream(const unsigned char* data, std::size_t size,
                                   const std::string& path, const std::string& formatFailure) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // 16 + 15: a gzip header and the largest window.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    throw CFailure("out of memory while decompressing " + path);
  std::vector<char> out;
  std::size_t filled = 0;
  stream.next_in = const_cast<unsigned char*>(data);
  stream.avail_in = 0;
  std::size_t consumed = 0;
  int status = Z_OK;
  for (;;) {
    if (stream.avail_in == 0 && consumed < size) {
      const std::size_t give = std::min<std::size_t>(size - consumed, 1u << 30);
      stream.next_in = const_cast<unsigned char*>(data + consumed);
      stream.avail_in = static_cast<uInt>(give);
      consumed += give;
    }
    if (out.size() - filled < STREAM_OUTPUT_BYTES)
      out.resize(std::max(2 * out.size(), filled + STREAM_OUTPUT_BYTES));
    stream.next_out = reinterpret_cast<unsigned char*>(out.data() + filled);
    stream.avail_out = static_cast<uInt>(out.size() - filled);
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = out.size() - filled - stream.avail_out;
    const void* nul = std::memchr(out.data() + filled, 0, produced);
    filled += produced;
    if (nul != nullptr) {
      inflateEnd(&stream);
      FailNul(formatFailure, path, out.data(), static_cast<const char*>(nul));
    }
    if (status == Z_STREAM_END) {
      // Another member may follow.
      if (stream.avail_in == 0 && consumed == size) break;
      if (stream.avail_in == 0 || stream.next_in[0] != GZIP_ID1) {
        // Bytes after the last member that start no member: padding of
        // zeros is taken as the end, as gzip does.
        break;
      }
      inflateReset(&stream);
      continue;
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == size) {
      inflateEnd(&stream);
      Fail(formatFailure, path, "the gzip data is cut short");
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      inflateEnd(&stream);
      Fail(formatFailure, path, "the gzip data is damaged and cannot be decompressed");
    }
  }
  inflateEnd(&stream);
  out.resize(filled);
  out.shrink_to_fit();
  return out;
}

}  // namespace

bool IsGzip(const char* begin, std::size_t size) {
  return size >= 2 && static_cast<unsigned char>(begin[0]) == GZIP_ID1 &&
         static_cast<unsigned char>(begin[1]) == GZIP_ID2;
}

std::vector<char> Decompress(const char* begin, std::size_t size, const std::string& path,
                             const std::string& formatFailure) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(begin);
  const std::vector<BgzfBlock> blocks = BgzfBlocks(data, size);
  if (!blocks.empty()) return DecompressBgzf(data, blocks, path, formatFailure);
  return DecompressStream(data, size, path, formatFailure);
}

}  // namespace input
}  // namespace orvsnp
