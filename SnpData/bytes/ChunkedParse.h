// Parallel reading of large mapped panel files. The file is split at line
// starts into one contiguous chunk per worker; each worker reads its chunk
// with its own cursor and stores into the entries of its own lines only.
// A chunk is taken only when every line of it holds exactly one unit of the
// file (a .ped record, a chromosome of a haplotype file), all plain: then
// line i is the file's i-th unit, and the one-pass reading, which reads unit
// after unit across line ends, would read the same items into the same
// entries. Anything else (a blank line, a unit split over lines or sharing
// one, an item that is not plain, anything a reading fails on) makes the
// reader drop the parallel reading and read the whole file in one pass, so
// that the result and every failure are the one-pass reading's.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "SnpData/bytes/FastTokens.h"
#include "SnpData/bytes/LineEnds.h"
#include "SnpData/cpu/OrderedParallel.h"

namespace orvsnp {
namespace fast {

// Below this size a file is read in one pass: starting the workers and the
// extra pass that counts the lines of the chunks cost about what they save.
const std::size_t PARALLEL_READ_MIN_BYTES = std::size_t(8) << 20;
// No chunk is made smaller than this.
const std::size_t MIN_CHUNK_BYTES = std::size_t(1) << 20;

// Samples per block of a chunk's reading (see BlockSampleCount): as many as
// fit BLOCK_BYTES, at least one. Every worker holds a block, so the filling
// of whole cache lines, for which the one-pass reading may take a block of
// several BLOCK_BYTES, gives way to the memory of all the blocks.
inline std::size_t ChunkBlockSampleCount(std::size_t rowBytes, std::size_t entryBytes) {
  const std::size_t fitting = rowBytes == 0 ? MAX_BLOCK_SAMPLES : BLOCK_BYTES / rowBytes;
  return std::max<std::size_t>(1, std::min(BlockSampleCount(rowBytes, entryBytes), fitting));
}

// When and how finely files are split. Tests lower the sizes and fix the
// number of chunks, which also bounds the number of workers.
struct CChunkedReadSettings {
  std::size_t minimumFileBytes = PARALLEL_READ_MIN_BYTES;
  std::size_t minimumChunkBytes = MIN_CHUNK_BYTES;
  std::size_t chunkCount = 0;  // 0: one chunk per worker (WorkerCount())
};

inline CChunkedReadSettings& ChunkedReadSettings() {
  static CChunkedReadSettings settings;
  return settings;
}

// The number of files read by chunks so far, for tests that check which
// reading took a file.
inline std::atomic<std::size_t>& ChunkedReadCount() {
  static std::atomic<std::size_t> count(0);
  return count;
}

// Lines begin to end of a file: begin is a line start, end follows a line
// feed or is the end of the file. Lines are numbered from 0 over the file.
struct CLineChunk {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t firstLine = 0;
  std::size_t lineCount = 0;
};

// Bytes a worker gives back at a time.
const std::size_t RELEASE_BYTES = std::size_t(256) << 10;

// Gives the pages of a chunk back behind a worker's cursor. Only whole pages
// inside the chunk are given back, never the page it shares with the chunk
// before or after it, so that no worker drops a page another one reads.
class CChunkPages {
 public:
  CChunkPages(const CFileView& file, const CLineChunk& chunk)
      : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        base_(file.Begin()),
        released_(PageUp(chunk.begin)),
        chunkEnd_(chunk.end) {}

  // Gives back the whole pages between the last call and position, once
  // they make RELEASE_BYTES or the chunk's end is reached: each release
  // interrupts every CPU the process runs on, to flush its address cache.
  void ReleaseBefore(const char* position) {
    const std::size_t passed = PageDown(std::min(position, chunkEnd_));
    if (passed >= released_ + RELEASE_BYTES || (position >= chunkEnd_ && passed > released_)) {
      ::madvise(const_cast<char*>(base_) + released_, passed - released_, MADV_DONTNEED);
      released_ = passed;
    }
  }

 private:
  std::size_t PageUp(const char* p) const {
    return (static_cast<std::size_t>(p - base_) + page_ - 1) / page_ * page_;
  }
  std::size_t PageDown(const char* p) const {
    return static_cast<std::size_t>(p - base_) / page_ * page_;
  }

  const std::size_t page_;
  const char* const base_;
  std::size_t released_;
  const char* const chunkEnd_;
};

// The start of the line after the one that holds cut, or the end of the
// file. A NUL byte on the way fails: a file of NUL bytes without a line
// feed (a sparse tail, say) fails at its first block instead of being
// searched to its end.
inline const char* NextLineStart(const CFileView& file, const char* cut) {
  const std::size_t BLOCK = std::size_t(64) << 10;
  for (const char* p = cut; p < file.End();) {
    const std::size_t length =
        std::min<std::size_t>(BLOCK, static_cast<std::size_t>(file.End() - p));
    const void* feed = std::memchr(p, '\n', length);
    const std::size_t searched =
        feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - p) : length;
    const void* nul = std::memchr(p, 0, searched);
    if (nul != nullptr) file.FailNulAt(static_cast<const char*>(nul));
    if (feed != nullptr) return static_cast<const char*>(feed) + 1;
    p += length;
  }
  return file.End();
}

// The chunks of a file worth reading in parallel, with their line numbers:
// none (an empty vector) for a file below the settings' minimum size or too
// small for two chunks. Chunks hold about the same number of bytes; their
// lines are counted in parallel, giving the pages back as the count goes.
inline std::vector<CLineChunk> SplitForParallelReading(const CFileView& file) {
  const CChunkedReadSettings settings = ChunkedReadSettings();
  std::vector<CLineChunk> chunks;
  const std::size_t size = static_cast<std::size_t>(file.End() - file.Begin());
  if (!file.IsMapped() || size < settings.minimumFileBytes) return chunks;
  std::size_t chunkCount = settings.chunkCount != 0 ? settings.chunkCount : WorkerCount();
  chunkCount = std::min(chunkCount, size / std::max<std::size_t>(settings.minimumChunkBytes, 1));
  if (chunkCount < 2) return chunks;

  const char* begin = file.Begin();
  for (std::size_t c = 1; c <= chunkCount && begin != file.End(); ++c) {
    const char* end = file.End();
    if (c < chunkCount) {
      const char* cut = file.Begin() + size / chunkCount * c;
      if (cut < begin) cut = begin;
      end = NextLineStart(file, cut);
    }
    if (end == begin) continue;
    CLineChunk chunk;
    chunk.begin = begin;
    chunk.end = end;
    chunks.push_back(chunk);
    begin = end;
  }
  if (chunks.size() < 2) return std::vector<CLineChunk>();

  const std::size_t STEP = std::size_t(4) << 20;
  std::vector<CLineEndCount> counts(chunks.size());
  RunChunksInOrder(
      chunks.size(),
      [&](std::size_t c) {
        CChunkPages pages(file, chunks[c]);
        CLineEndCount& count = counts[c];
        for (const char* p = chunks[c].begin; p < chunks[c].end && count.firstNul == nullptr;) {
          const char* next = chunks[c].end - p > static_cast<std::ptrdiff_t>(STEP) ? p + STEP
                                                                                   : chunks[c].end;
          const CLineEndCount step = CountLineEnds(p, next, file.End());
          count.lineFeeds += step.lineFeeds;
          count.loneCarriageReturns += step.loneCarriageReturns;
          count.firstNul = step.firstNul;
          pages.ReleaseBefore(next);
          p = next;
        }
      },
      [](std::size_t) {});
  // A NUL byte fails at once; a carriage return that ends a line of its own
  // leaves the file to the one-pass reading, whose lines it ends.
  bool loneCarriageReturn = false;
  for (const CLineEndCount& count : counts) {
    if (count.firstNul != nullptr) file.FailNulAt(count.firstNul);
    loneCarriageReturn = loneCarriageReturn || count.loneCarriageReturns != 0;
  }
  if (loneCarriageReturn) return std::vector<CLineChunk>();
  std::vector<std::size_t> feeds(chunks.size());
  for (std::size_t c = 0; c < chunks.size(); ++c) feeds[c] = counts[c].lineFeeds;
  std::size_t firstLine = 0;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    chunks[c].firstLine = firstLine;
    chunks[c].lineCount = feeds[c];
    firstLine += feeds[c];
  }
  // A last line without a line feed counts as a line.
  if (file.End()[-1] != '\n') ++chunks.back().lineCount;
  return chunks;
}

// The number of lines of the chunks, which cover a file: the file's line
// count as CountLines gives it.
inline std::size_t LineCountOf(const std::vector<CLineChunk>& chunks) {
  return chunks.empty() ? 0 : chunks.back().firstLine + chunks.back().lineCount;
}

// Cuts the chunks to the lines from 0 to usedLines - 1 and moves their
// boundaries so that every chunk starts at a line whose number is a multiple
// of unitLines: for files whose units take unitLines lines each. Chunks left
// without lines are dropped.
inline void AlignChunks(std::vector<CLineChunk>& chunks, std::size_t unitLines,
                        std::size_t usedLines) {
  for (std::size_t c = 1; c < chunks.size(); ++c) {
    CLineChunk& chunk = chunks[c];
    while (chunk.firstLine % unitLines != 0 && chunk.lineCount > 0) {
      // The chunk's first line goes to the chunk before it.
      const void* feed =
          std::memchr(chunk.begin, '\n', static_cast<std::size_t>(chunk.end - chunk.begin));
      const char* next = feed != nullptr ? static_cast<const char*>(feed) + 1 : chunk.end;
      // Chunk 0 starts at line 0 and is never left without lines.
      std::size_t before = c - 1;
      while (before > 0 && chunks[before].lineCount == 0) --before;
      chunks[before].end = next;
      ++chunks[before].lineCount;
      chunk.begin = next;
      ++chunk.firstLine;
      --chunk.lineCount;
    }
  }
  for (CLineChunk& chunk : chunks) {
    while (chunk.lineCount > 0 && chunk.firstLine + chunk.lineCount > usedLines) {
      // Drops the chunk's last line: its end moves to the start of that line.
      const char* lineEnd = chunk.end;
      if (lineEnd != chunk.begin && lineEnd[-1] == '\n') --lineEnd;
      const char* start = lineEnd;
      while (start != chunk.begin && start[-1] != '\n') --start;
      chunk.end = start;
      --chunk.lineCount;
    }
  }
  chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                              [](const CLineChunk& chunk) { return chunk.lineCount == 0; }),
               chunks.end());
}

}  // namespace fast
}  // namespace orvsnp
