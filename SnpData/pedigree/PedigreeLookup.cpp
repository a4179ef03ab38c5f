// Pedigree questions answered on a panel's sample map: a sample's parents,
// where their genotypes sit, which sample holds a genotype position, and which
// samples have no parent in the panel.
#include <list>
#include <string>
#include <utility>

#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const char* const SAMPLE_INDEX_NOT_FOUND = "Unable to find sample of given index\n";

// A father or mother written as this id has no parent in the panel, even in
// a family that holds a sample whose individual id is 0.
const char* const NO_PARENT = "0";

// The key of a parent lookup, rebuilt in a buffer kept across calls: once its
// strings have grown to the longest ids, a lookup allocates nothing, which
// matters to trio phasing of single SNPs (one walk of the map per SNP).
SampleKey& ParentKeyBuffer() {
  thread_local SampleKey key;
  return key;
}

// The map entry of the parent (familyID, parentID), or the end of the map
// when the parent is not in the panel or is written as no parent.
SampleIterator FindParent(const SampleMap& samples, const std::string& familyID,
                          const std::string& parentID) {
  if (parentID == NO_PARENT) return samples.cend();
  SampleKey& key = ParentKeyBuffer();
  key.first.assign(familyID);
  key.second.assign(parentID);
  return samples.find(key);
}

// Genotype position of a looked-up parent, -1 when it is not in the panel.
int IndexOrAbsent(SampleIterator parent, const SampleMap& samples) {
  return parent == samples.cend() ? -1 : parent->second.index;
}

}  // namespace

// The map entries of the child's father and mother. A parent counts only when
// the exact key (child's family id, father or mother id) is in the map, so a
// parent of another family is not found; an id of 0 is no parent, even where
// the family holds a sample named 0. Either is the end of the map when
// absent; both are for the end iterator.
std::pair<SampleIterator, SampleIterator> CSnpPanel::GetParent(SampleIterator child) const {
  if (child == sample.cend()) return std::make_pair(sample.cend(), sample.cend());
  const SampleIterator father = FindParent(sample, child->first.first, child->second.fatherID);
  const SampleIterator mother = FindParent(sample, child->first.first, child->second.motherID);
  return std::make_pair(father, mother);
}

// (father index, mother index) of looked-up parents; -1 for an end iterator.
std::pair<int, int> CSnpPanel::GetParentIndex(
    const std::pair<SampleIterator, SampleIterator>& parents) const {
  return std::make_pair(IndexOrAbsent(parents.first, sample),
                        IndexOrAbsent(parents.second, sample));
}

std::pair<int, int> CSnpPanel::GetParentIndex(SampleIterator child) const {
  return GetParentIndex(GetParent(child));
}

// A copy of the first sample, in map order, whose genotype position is i.
// Linear in the number of samples. Fails when no sample has that position.
CSampleData CSnpPanel::GetSampleByIndex(int i) {
  for (const auto& entry : sample)
    if (entry.second.index == i) return entry.second;
  throw CFailure(SAMPLE_INDEX_NOT_FOUND);
}

// Family lists are not kept: the result is always empty.
std::list<CSampleData> CSnpPanel::GetFamily(std::string /*familyID*/) const {
  return std::list<CSampleData>();
}

// Appends (index, individual id) of every sample with neither parent in the
// panel, in map order. A sample with one parent present is left out. out is
// not emptied first.
void CSnpPanel::GetUnrelatedSampleIndex(SampleIndexList& out) {
  for (SampleIterator it = sample.cbegin(); it != sample.cend(); ++it) {
    const std::pair<int, int> parents = GetParentIndex(it);
    if (parents.first == -1 && parents.second == -1)
      out.emplace_back(static_cast<unsigned int>(it->second.index), it->second.individualID);
  }
}

}  // namespace orvsnp
