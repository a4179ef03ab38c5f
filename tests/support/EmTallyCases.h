// Random and adversarial tallies for the EM's differential tests and for the
// long check in bench/: every size from a handful of samples to genome-wide
// panels, skewed and balanced, EMs that run to the 1000-pass limit, and
// chromosome counts of every divisor class (powers of two, their neighbours,
// odd and even counts up to 400,000).
#pragma once

#include <cmath>
#include <random>

#include "SnpData/SnpData.h"

namespace emcases {

inline orvsnp::CPairTallies Tallies(int h11, int h12, int h21, int h22, int nDH) {
  orvsnp::CPairTallies t;
  t.h11 = h11;
  t.h12 = h12;
  t.h21 = h21;
  t.h22 = h22;
  t.nDH = nDH;
  return t;
}

enum Kind {
  LOG_SCALE,      // 1 to 5,000 per cell, some cells 0 or tiny
  PANEL_SIZED,    // 2,000 samples, a common haplotype, few double heterozygotes
  SLOW,           // a cell 0, small others, a few double heterozygotes: long EMs
  DIVISOR_CLASS,  // a chosen number of chromosomes split at random
  EXTREME,        // huge or lopsided counts, double heterozygotes dominating
  KIND_COUNT
};

inline const char* KindName(int kind) {
  static const char* const names[KIND_COUNT] = {"log-scale", "panel-sized", "slow", "divisor-class",
                                                "extreme"};
  return names[kind];
}

// A number of chromosomes of one of the divisor classes.
inline int ChromosomeCount(std::mt19937_64& random) {
  std::uniform_int_distribution<int> klass(0, 5);
  std::uniform_int_distribution<int> power(1, 18);
  const int p = 1 << power(random);
  switch (klass(random)) {
    case 0: return p;
    case 1: return p + 1;
    case 2: return p > 2 ? p - 1 : 3;
    case 3: return 3 * p;
    case 4: return std::uniform_int_distribution<int>(2, 400000)(random) | 1;
    default: return std::uniform_int_distribution<int>(1, 200000)(random) * 2;
  }
}

inline orvsnp::CPairTallies Draw(std::mt19937_64& random, int kind) {
  std::uniform_real_distribution<double> unit(0, 1);
  switch (kind) {
    case LOG_SCALE: {
      const double scale = std::pow(10.0, 3.7 * unit(random));
      std::uniform_int_distribution<int> shape(0, 9);
      int h[4];
      for (int& tally : h) {
        const int s = shape(random);
        tally = s == 0 ? 0 : static_cast<int>(scale * (s == 1 ? 0.01 : 1) * unit(random));
      }
      const int s = shape(random);
      const int nDH = s == 0 ? 0 : static_cast<int>(scale * (s < 5 ? 0.05 : 0.5) * unit(random)) + 1;
      return Tallies(h[0], h[1], h[2], h[3], nDH);
    }
    case PANEL_SIZED: {
      std::uniform_int_distribution<int> share(0, 1000);
      const int common = share(random) * 3;
      return Tallies(common + 100, share(random) / 3, share(random) / 3, (3000 - common) / 2,
                     share(random) / 4 + 1);
    }
    case SLOW: {
      std::uniform_int_distribution<int> cell(0, 40);
      std::uniform_int_distribution<int> few(1, 6);
      int h[4] = {cell(random), cell(random), cell(random), cell(random)};
      h[std::uniform_int_distribution<int>(0, 3)(random)] = 0;
      return Tallies(h[0], h[1], h[2], h[3], few(random));
    }
    case DIVISOR_CLASS: {
      const int nChrom = ChromosomeCount(random);
      const int nDH = std::uniform_int_distribution<int>(nChrom >= 2 ? 1 : 0, nChrom / 2)(random) /
                      (1 + std::uniform_int_distribution<int>(0, 20)(random));
      int rest = nChrom - 2 * nDH;
      int h[4];
      for (int i = 0; i < 3; ++i) {
        h[i] = std::uniform_int_distribution<int>(0, rest)(random);
        rest -= h[i];
      }
      h[3] = rest;
      return Tallies(h[0], h[1], h[2], h[3], nDH);
    }
    default: {
      std::uniform_int_distribution<int> shape(0, 3);
      std::uniform_int_distribution<int> huge(0, 200000);
      std::uniform_int_distribution<int> tiny(0, 3);
      int h[4];
      for (int& tally : h) tally = shape(random) == 0 ? tiny(random) : huge(random);
      const int nDH = shape(random) == 0 ? huge(random) * 2 + 1 : tiny(random) + 1;
      return Tallies(h[0], h[1], h[2], h[3], nDH);
    }
  }
}

}  // namespace emcases
