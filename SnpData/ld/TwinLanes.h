// Two vectors of lanes taken as one: every operation is made on both halves,
// so that the certificate's steps (EmCertificate.h) run as two independent
// chains side by side, the one's instructions filling the other's waits.
// Each lane sees the very IEEE operations it sees in one vector alone.
#pragma once

#include <cstddef>

#include "SnpData/ld/EmCertificate.h"
#include "SnpData/ld/EmSteps.h"
#include "SnpData/cpu/KernelChoice.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {
namespace twin {

// Vec a vector of doubles, Bits the vector of lane masks of the same width.
template <typename Vec>
struct TwinMask {
  typedef long long Bits __attribute__((vector_size(sizeof(Vec))));
  Bits a, b;
};

template <typename Vec>
struct Twin {
  Vec a, b;
  static constexpr std::size_t HALF = sizeof(Vec) / sizeof(double);
  TAGREACH_ALWAYS_INLINE double operator[](std::size_t i) const { return i < HALF ? a[i] : b[i - HALF]; }
  TAGREACH_ALWAYS_INLINE void Set(std::size_t i, double x) {
    if (i < HALF) a[i] = x; else b[i - HALF] = x;
  }
  TAGREACH_ALWAYS_INLINE Twin& operator+=(Twin y) { a += y.a; b += y.b; return *this; }
  TAGREACH_ALWAYS_INLINE Twin& operator*=(double y) { a *= y; b *= y; return *this; }
};

#define TAGREACH_TWIN_ARITHMETIC(OP)                                                                    \
  template <typename Vec>                                                                                \
  TAGREACH_ALWAYS_INLINE Twin<Vec> operator OP(Twin<Vec> x, Twin<Vec> y) { return {x.a OP y.a, x.b OP y.b}; } \
  template <typename Vec>                                                                                \
  TAGREACH_ALWAYS_INLINE Twin<Vec> operator OP(Twin<Vec> x, double y) { return {x.a OP y, x.b OP y}; }    \
  template <typename Vec>                                                                                \
  TAGREACH_ALWAYS_INLINE Twin<Vec> operator OP(double x, Twin<Vec> y) { return {x OP y.a, x OP y.b}; }
TAGREACH_TWIN_ARITHMETIC(+)
TAGREACH_TWIN_ARITHMETIC(-)
TAGREACH_TWIN_ARITHMETIC(*)
TAGREACH_TWIN_ARITHMETIC(/)
#undef TAGREACH_TWIN_ARITHMETIC

template <typename Vec>
TAGREACH_ALWAYS_INLINE Twin<Vec> operator-(Twin<Vec> x) { return {-x.a, -x.b}; }

#define TAGREACH_TWIN_COMPARISON(OP)                                                                   \
  template <typename Vec>                                                                               \
  TAGREACH_ALWAYS_INLINE TwinMask<Vec> operator OP(Twin<Vec> x, Twin<Vec> y) { return {x.a OP y.a, x.b OP y.b}; } \
  template <typename Vec>                                                                               \
  TAGREACH_ALWAYS_INLINE TwinMask<Vec> operator OP(Twin<Vec> x, double y) { return {x.a OP y, x.b OP y}; }
TAGREACH_TWIN_COMPARISON(<)
TAGREACH_TWIN_COMPARISON(<=)
TAGREACH_TWIN_COMPARISON(>)
TAGREACH_TWIN_COMPARISON(>=)
TAGREACH_TWIN_COMPARISON(==)
TAGREACH_TWIN_COMPARISON(!=)
#undef TAGREACH_TWIN_COMPARISON

#define TAGREACH_TWIN_MASK(OP)                                                                        \
  template <typename Vec>                                                                              \
  TAGREACH_ALWAYS_INLINE TwinMask<Vec> operator OP(TwinMask<Vec> x, TwinMask<Vec> y) { return {x.a OP y.a, x.b OP y.b}; }
TAGREACH_TWIN_MASK(&)
TAGREACH_TWIN_MASK(|)
TAGREACH_TWIN_MASK(^)
#undef TAGREACH_TWIN_MASK

template <typename Vec>
TAGREACH_ALWAYS_INLINE TwinMask<Vec> operator~(TwinMask<Vec> x) { return {~x.a, ~x.b}; }

// The lane-wise helpers of EmSteps.h and EmCertificate.h, half by half
// (found by argument-dependent lookup, before their generic forms).
template <typename Vec>
TAGREACH_ALWAYS_INLINE Twin<Vec> AbsOf(Twin<Vec> x) { return {em::AbsOf(x.a), em::AbsOf(x.b)}; }
template <typename Vec>
TAGREACH_ALWAYS_INLINE Twin<Vec> WhereOf(TwinMask<Vec> m, Twin<Vec> yes, Twin<Vec> no) {
  return {em::WhereOf(m.a, yes.a, no.a), em::WhereOf(m.b, yes.b, no.b)};
}
template <typename Vec>
TAGREACH_ALWAYS_INLINE Twin<Vec> AbsExponentOf(Twin<Vec> x) { return {em::AbsExponentOf(x.a), em::AbsExponentOf(x.b)}; }
template <typename Vec>
TAGREACH_ALWAYS_INLINE bool AnyOf(TwinMask<Vec> m) { return em::certificate::AnyOf(m.a | m.b); }
template <typename Vec>
TAGREACH_ALWAYS_INLINE Twin<Vec> SqrtOf(Twin<Vec> x) { return {em::certificate::SqrtOf(x.a), em::certificate::SqrtOf(x.b)}; }

}  // namespace twin
}  // namespace orvsnp

#pragma GCC diagnostic pop
