// Random and adversarial tallies for the EM's differential tests and for the
// long check in bench/: every size from a handful of samples to genome-wide
// panels, skewed and balanced, EMs that run to the 1000-pass limit,
// chromosome counts of every divisor class (powers of two, their neighbours,
// odd and even counts up to 400,000), fixed points on the boundary, and r2
// close to the 4-decimal midpoints and the bin edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "SnpData/ld/EmCertificate.h"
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

// Tallies at the edges of the estimate: no sample, double heterozygotes
// only, a cell or three 0, one sample of a kind, huge counts, and EMs that
// run to the pass limit.
inline std::vector<orvsnp::CPairTallies> BoundaryTallies() {
  return {
      Tallies(0, 0, 0, 0, 0),        Tallies(0, 0, 0, 0, 1),          Tallies(0, 0, 0, 0, 2000),
      Tallies(6, 0, 0, 6, 4),        Tallies(5, 4, 4, 3, 7),          Tallies(27, 14, 6, 1, 14),
      Tallies(12, 0, 60, 14, 6),     Tallies(1, 3, 4, 0, 0),          Tallies(4000, 0, 0, 0, 1),
      Tallies(0, 4000, 0, 0, 1),     Tallies(1, 1, 1, 1, 1),          Tallies(1000, 1000, 1000, 1000, 1000),
      Tallies(3999, 1, 0, 0, 1),     Tallies(0, 0, 0, 1, 1999),       Tallies(2, 0, 0, 0, 3),
      Tallies(100000, 3, 7, 100000, 50000), Tallies(3397, 270, 197, 0, 20),
      Tallies(0, 4829, 0, 4819, 49), Tallies(183923, 0, 182661, 0, 3), Tallies(9973, 0, 10701, 13, 297),
  };
}

enum Kind {
  LOG_SCALE,      // 1 to 5,000 per cell, some cells 0 or tiny
  PANEL_SIZED,    // 2,000 samples, a common haplotype, few double heterozygotes
  SLOW,           // a cell 0, small others, a few double heterozygotes: long EMs
  DIVISOR_CLASS,  // a chosen number of chromosomes split at random
  EXTREME,        // huge or lopsided counts, double heterozygotes dominating
  BOUNDARY,       // a cell 0 with the others large: fixed points at 0 or nDH
  NEAR_TEXT,      // r2 close to a 4-decimal rounding midpoint
  NEAR_EDGE,      // r2 close to a distribution bin edge
  KIND_COUNT
};

inline const char* KindName(int kind) {
  static const char* const names[KIND_COUNT] = {"log-scale", "panel-sized", "slow",     "divisor-class",
                                                "extreme",   "boundary",    "near-text", "near-edge"};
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

// Tallies of 1 to 50,000 samples, each cell 0, small or of any size.
inline orvsnp::CPairTallies DrawAnySize(std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0, 1);
  const double samples = std::pow(10.0, 4.7 * unit(random));
  std::uniform_int_distribution<int> shape(0, 9);
  int h[4];
  for (int& tally : h) {
    const int s = shape(random);
    tally = s == 0 ? 0 : static_cast<int>(samples * (s == 1 ? 0.02 : 0.5) * unit(random));
  }
  const int nDH = static_cast<int>(samples * (shape(random) < 5 ? 0.02 : 0.25) * unit(random)) + 1;
  return Tallies(h[0], h[1], h[2], h[3], nDH);
}

// Of the tallies made by moving h11 and h22 of t by up to 40, the one whose
// r2 (the middle of its certificate's range) lies nearest a multiple of
// 1/scale plus offset / scale: near the 4-decimal midpoints for scale 10000
// and offset 0.5, near the bin edges for scale 100 and offset 0.
inline orvsnp::CPairTallies NearGrid(std::mt19937_64& random, orvsnp::CPairTallies t, double scale,
                                     double offset) {
  std::uniform_int_distribution<int> move(-40, 40);
  orvsnp::CPairTallies best = t;
  double bestDistance = 2;
  for (int i = 0; i < 24; ++i) {
    orvsnp::CPairTallies c = t;
    c.h11 = std::max(0, t.h11 + move(random));
    c.h22 = std::max(0, t.h22 + move(random));
    const orvsnp::em::EmCertificate certificate = orvsnp::em::CertifyEm(c);
    if (!(certificate.rsqHi > 0)) continue;
    const double scaled = (certificate.rsqLo + certificate.rsqHi) / 2 * scale - offset;
    const double distance = std::fabs(scaled - std::floor(scaled + 0.5));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = c;
    }
  }
  return best;
}

inline orvsnp::CPairTallies Draw(std::mt19937_64& random, int kind) {
  std::uniform_real_distribution<double> unit(0, 1);
  switch (kind) {
    case BOUNDARY: {
      orvsnp::CPairTallies t = DrawAnySize(random);
      int* cells[4] = {&t.h11, &t.h12, &t.h21, &t.h22};
      *cells[std::uniform_int_distribution<int>(0, 3)(random)] = 0;
      if (unit(random) < 0.3) *cells[std::uniform_int_distribution<int>(0, 3)(random)] = 0;
      return t;
    }
    case NEAR_TEXT:
      return NearGrid(random, DrawAnySize(random), 10000, 0.5);
    case NEAR_EDGE:
      return NearGrid(random, DrawAnySize(random), 100, 0);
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
