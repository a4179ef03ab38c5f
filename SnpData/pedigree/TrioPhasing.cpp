// Trio phasing: where a panel holds a child with both its parents, the child's
// genotype tells which allele each parent passed on. Each parent's genotype is
// rewritten as (passed allele, other allele) and marked phased where the trio
// tells it. Children's genotypes are read, never changed.
#include <cstddef>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"
#include "SnpData/pedigree/TrioList.h"

namespace orvsnp {

namespace {

const char* const CHILD_HALF_CALL = "child1 == NUCLEOTIDE_N && child2 == NUCLEOTIDE_N";
const char* const FATHER_HALF_CALL = "father1 == NUCLEOTIDE_N && father2 == NUCLEOTIDE_N";
const char* const MOTHER_HALF_CALL = "mother1 == NUCLEOTIDE_N && mother2 == NUCLEOTIDE_N";

// Exactly one of the two codes is a no-call.
bool IsHalfCall(char code1, char code2) {
  return (code1 == NUCLEOTIDE_N) != (code2 == NUCLEOTIDE_N);
}

// A half call that phasing itself wrote: a parent whose passed allele is known
// but whose other allele is not, such as (a, N). A half call read from the
// input is unphased.
bool IsPhasingHalfCall(const CGenotype& g) { return g.phased && IsHalfCall(g.hap1, g.hap2); }

// One parent's new genotype.
struct ParentResult {
  char hap1;
  char hap2;
  bool phased;
};

// Parent of a homozygous child (a, a): the parent passed a. A missing parent
// becomes (a, N); a called one is ordered with a first when its first code is
// a, else its codes are swapped. Always phased.
ParentResult ParentOfHomozygousChild(char a, char p1, char p2) {
  if (p1 == NUCLEOTIDE_N) return {a, NUCLEOTIDE_N, true};
  if (p1 == a) return {p1, p2, true};
  return {p2, p1, true};
}

// Parent (p1, p2) of a heterozygous child (c1, c2), whose other parent is
// (o1, o2). Precondition: no genotype is a half call.
// - A homozygous parent passed its allele: (p1, p1), phased.
// - Otherwise the other parent decides. When it is homozygous for o, it passed
//   o, so this parent passed the child's other allele: c2 if c1 equals o, else
//   c1. A missing parent becomes (that allele, N); a heterozygous one becomes
//   (c2, o) if c1 equals o, else (c1, c2). Both phased.
// - When the other parent is missing or heterozygous nothing can be told: the
//   codes stay as they are, unphased.
// Mendelian consistency is not checked: codes are placed by these comparisons
// alone.
ParentResult ParentOfHeterozygousChild(char c1, char c2, char p1, char p2, char o1, char o2) {
  const bool parentMissing = p1 == NUCLEOTIDE_N;
  if (!parentMissing && p1 == p2) return {p1, p1, true};
  const bool otherHomozygous = o1 != NUCLEOTIDE_N && o1 == o2;
  if (!otherHomozygous) return {p1, p2, false};
  if (parentMissing) return {c1 == o1 ? c2 : c1, NUCLEOTIDE_N, true};
  if (c1 == o1) return {c2, o1, true};
  return {c1, c2, true};
}

void WriteParent(CGenotype& parent, char hap1, char hap2, bool phased) {
  parent.SetHap1(hap1);
  parent.SetHap2(hap2);
  parent.phased = phased;
}

// Calls visit(positions) for every sample with both parents in the panel, in
// map order. The parents are looked up once per sample.
template <typename Visit>
void ForEachTrio(const CSnpPanel& panel, Visit visit) {
  for (SampleIterator it = panel.sample.cbegin(); it != panel.sample.cend(); ++it) {
    const std::pair<int, int> parents = panel.GetParentIndex(it);
    if (parents.first == -1 || parents.second == -1) continue;
    visit(TrioPositions{static_cast<std::size_t>(it->second.index),
                        static_cast<std::size_t>(parents.first),
                        static_cast<std::size_t>(parents.second)});
  }
}

// Phases one trio at one SNP and writes the parents' new genotypes, father
// first. A trio in which phasing already left a half call is not phased at
// this SNP: such a genotype (a parent of several children, or a child that is
// also a parent) would otherwise stop the run, and its codes stay as they
// are. Half calls from the input still fail in PhasingFamily.
void PhaseTrioAt(CSnpPanel& panel, std::vector<CGenotype>& geno, const TrioPositions& trio) {
  Require(trio.child < geno.size() && trio.father < geno.size() && trio.mother < geno.size(),
          "trio genotype positions < geno.size()");
  CGenotype& child = geno[trio.child];
  CGenotype& father = geno[trio.father];
  CGenotype& mother = geno[trio.mother];
  if (IsPhasingHalfCall(child) || IsPhasingHalfCall(father) || IsPhasingHalfCall(mother)) return;
  _TRANSITION transition = {};
  panel.PhasingFamily(child.hap1, child.hap2, father.hap1, father.hap2, mother.hap1, mother.hap2,
                      transition);
  WriteParent(father, transition.fatherHap1, transition.fatherHap2, transition.fatherPhased);
  WriteParent(mother, transition.motherHap1, transition.motherHap2, transition.motherPhased);
}

}  // namespace

// Decides one trio at one SNP: the new (hap1, hap2, phased) of the father and
// of the mother, written to all six fields of out. A child without a call
// leaves both parents' codes in order, each phased when homozygous or
// missing. Fails when the child, the father or the mother (checked in that
// order) has exactly one code missing.
void CSnpPanel::PhasingFamily(char child1, char child2, char father1, char father2, char mother1,
                              char mother2, _TRANSITION& out) {
  if (IsHalfCall(child1, child2)) throw CFailure(CHILD_HALF_CALL);
  if (IsHalfCall(father1, father2)) throw CFailure(FATHER_HALF_CALL);
  if (IsHalfCall(mother1, mother2)) throw CFailure(MOTHER_HALF_CALL);

  ParentResult father;
  ParentResult mother;
  if (child1 == NUCLEOTIDE_N) {
    father = {father1, father2, father1 == father2};
    mother = {mother1, mother2, mother1 == mother2};
  } else if (child1 == child2) {
    father = ParentOfHomozygousChild(child1, father1, father2);
    mother = ParentOfHomozygousChild(child1, mother1, mother2);
  } else {
    father = ParentOfHeterozygousChild(child1, child2, father1, father2, mother1, mother2);
    mother = ParentOfHeterozygousChild(child1, child2, mother1, mother2, father1, father2);
  }
  out.fatherHap1 = father.hap1;
  out.fatherHap2 = father.hap2;
  out.fatherPhased = father.phased;
  out.motherHap1 = mother.hap1;
  out.motherHap2 = mother.hap2;
  out.motherPhased = mother.phased;
}

// Phases every trio at every SNP: children in map order, and for each child
// its SNPs in panel order. A parent of several children is rewritten once per
// child, each time from what the previous child left. Precondition: every
// sample's index is a position in every geno vector.
void CSnpPanel::PhaseTrios() {
  ForEachTrio(*this, [this](const TrioPositions& trio) {
    for (CSnpData& snpRecord : snp) PhaseTrioAt(*this, snpRecord.geno, trio);
  });
}

// Phases every trio at one SNP of the panel. Precondition: snpIt points into
// snp, not at its end.
void CSnpPanel::PhaseTrios(std::vector<CSnpData>::iterator snpIt) { PhaseTrios(*snpIt); }

// Phases every trio at a SNP record that need not be stored in the panel; its
// geno must be indexed by the panel's sample indices. One walk of the sample
// map, nothing allocated.
void CSnpPanel::PhaseTrios(CSnpData& snpRecord) {
  ForEachTrio(*this, [this, &snpRecord](const TrioPositions& trio) {
    PhaseTrioAt(*this, snpRecord.geno, trio);
  });
}

std::vector<TrioPositions> TriosOf(const CSnpPanel& panel) {
  std::vector<TrioPositions> trios;
  ForEachTrio(panel, [&trios](const TrioPositions& trio) { trios.push_back(trio); });
  return trios;
}

void PhaseTriosWith(CSnpPanel& panel, const std::vector<TrioPositions>& trios, CSnpData& snpRecord) {
  for (const TrioPositions& trio : trios) PhaseTrioAt(panel, snpRecord.geno, trio);
}

}  // namespace orvsnp
