// Read calls: their building from the codes of 64 records, the alleles and
// planes taken from them, and their unpacking into genotypes.
#include "SnpData/ld/ReadCalls.h"

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvsnp {

namespace {

// Bit r set where codes[r] == code, r below 64.
std::uint64_t Matches(const char* codes, char code) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(code);
  std::uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 16 * part));
    bits |= static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, wanted))))
            << (16 * part);
  }
  return bits;
#else
  std::uint64_t bits = 0;
  for (unsigned r = 0; r < 64; ++r) bits |= static_cast<std::uint64_t>(codes[r] == code) << r;
  return bits;
#endif
}

// Takes a code into the codes met; false at a third one.
bool Meet(CReadCalls& calls, char code) {
  if (code == NUCLEOTIDE_N) return true;
  if (calls.codesMet == 0) {
    calls.first = code;
    calls.codesMet = 1;
    return true;
  }
  if (code == calls.first) return true;
  if (calls.codesMet == 1) {
    calls.second = code;
    calls.codesMet = 2;
    return true;
  }
  return code == calls.second;
}

int CountBits(std::uint64_t word) { return __builtin_popcountll(word); }

}  // namespace

bool AppendCalls(CReadCalls& calls, const char* hap1, const char* hap2, std::size_t rowCount) {
  const std::uint64_t rows = rowCount >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << rowCount) - 1;
  const std::uint64_t called1 = ~Matches(hap1, NUCLEOTIDE_N) & rows;
  const std::uint64_t called2 = ~Matches(hap2, NUCLEOTIDE_N) & rows;
  // Calls that are neither code met so far send the records through in
  // order, so that the codes are met as a walk of the calls meets them.
  std::uint64_t known1 = 0, known2 = 0;
  if (calls.codesMet >= 1) {
    known1 = Matches(hap1, calls.first);
    known2 = Matches(hap2, calls.first);
  }
  if (calls.codesMet == 2) {
    known1 |= Matches(hap1, calls.second);
    known2 |= Matches(hap2, calls.second);
  }
  if (((called1 & ~known1) | (called2 & ~known2)) != 0) {
    for (std::size_t r = 0; r < rowCount; ++r)
      if (!Meet(calls, hap1[r]) || !Meet(calls, hap2[r])) return false;
  }
  std::uint64_t second1 = 0, second2 = 0;
  if (calls.codesMet == 2) {
    second1 = Matches(hap1, calls.second) & called1;
    second2 = Matches(hap2, calls.second) & called2;
  }
  // The records go on where the last ones stopped within their 64.
  const unsigned offset = static_cast<unsigned>(calls.recordCount % 64);
  const std::uint64_t words[CALL_WORDS] = {called1, called2, second1, second2};
  if (offset == 0) {
    calls.words.insert(calls.words.end(), words, words + CALL_WORDS);
  } else {
    std::uint64_t* const last = calls.words.data() + calls.words.size() - CALL_WORDS;
    for (std::size_t i = 0; i < CALL_WORDS; ++i) last[i] |= words[i] << offset;
  }
  calls.recordCount += rowCount;
  return true;
}

bool AppendChunkCalls(CReadCalls& calls, const CReadCalls& next) {
  if ((next.codesMet >= 1 && !Meet(calls, next.first)) ||
      (next.codesMet == 2 && !Meet(calls, next.second)))
    return false;
  // next's second plane marks its own second code: the same as calls', the
  // first code of calls (the two swap), or none.
  const bool same = next.codesMet == 2 && next.second == calls.second;
  const bool swapped = next.codesMet >= 1 && calls.codesMet == 2 && next.first == calls.second;
  for (std::size_t i = 0; i < next.words.size(); i += CALL_WORDS) {
    const std::uint64_t* words = next.words.data() + i;
    calls.words.push_back(words[HAP1_CALLED]);
    calls.words.push_back(words[HAP2_CALLED]);
    for (std::size_t side = 0; side < 2; ++side) {
      const std::uint64_t called = words[HAP1_CALLED + side];
      const std::uint64_t second = words[HAP1_SECOND + side];
      calls.words.push_back(same ? second : swapped ? called & ~second : 0);
    }
  }
  calls.recordCount += next.recordCount;
  return true;
}

double AllelesOfCalls(const CReadCalls& calls, char& allele1, char& allele2) {
  if (calls.codesMet == 0) return 0;
  allele1 = calls.first;
  if (calls.codesMet == 1) return 0;
  int called = 0;
  int count2 = 0;
  for (std::size_t i = 0; i < calls.words.size(); i += CALL_WORDS) {
    called += CountBits(calls.words[i + HAP1_CALLED]) + CountBits(calls.words[i + HAP2_CALLED]);
    count2 += CountBits(calls.words[i + HAP1_SECOND]) + CountBits(calls.words[i + HAP2_SECOND]);
  }
  int count1 = called - count2;
  allele2 = calls.second;
  if (count1 < count2) {
    std::swap(allele1, allele2);
    std::swap(count1, count2);
  }
  return static_cast<double>(count2) / (count1 + count2);
}

void UnpackCalls(CSnpData& snp) {
  CReadCalls calls;
  std::swap(calls, snp.calls);
  snp.geno.assign(calls.recordCount, CGenotype());
  for (std::size_t i = 0; i < calls.recordCount; ++i) {
    const std::uint64_t* words = calls.words.data() + (i / 64) * CALL_WORDS;
    const unsigned bit = static_cast<unsigned>(i % 64);
    auto code = [&](std::size_t called, std::size_t second) {
      if (!((words[called] >> bit) & 1)) return NUCLEOTIDE_N;
      return ((words[second] >> bit) & 1) ? calls.second : calls.first;
    };
    snp.geno[i].hap1 = code(HAP1_CALLED, HAP1_SECOND);
    snp.geno[i].hap2 = code(HAP2_CALLED, HAP2_SECOND);
  }
}

CallPlanes PlanesOfCalls(const CReadCalls& calls, std::size_t w, char allele1, char allele2) {
  const std::uint64_t* words = calls.words.data() + w * CALL_WORDS;
  CallPlanes planes;
  planes.usable = words[HAP1_CALLED] & words[HAP2_CALLED];
  planes.het = planes.usable & (words[HAP1_SECOND] ^ words[HAP2_SECOND]);
  // The usable hap1 codes: the first code met, or the second.
  const std::uint64_t first = calls.codesMet >= 1 ? planes.usable & ~words[HAP1_SECOND] : 0;
  const std::uint64_t second = calls.codesMet == 2 ? planes.usable & words[HAP1_SECOND] : 0;
  auto hap1Is = [&](char label) {
    return (calls.first == label ? first : 0) | (calls.second == label ? second : 0);
  };
  planes.allele1 = hap1Is(allele1);
  planes.allele2 = hap1Is(allele2) & ~planes.allele1;
  planes.unlabelled = planes.usable & ~(planes.allele1 | planes.allele2);
  return planes;
}

}  // namespace orvsnp
