// The check that the two panels of a comparison hold the same samples in the
// same order: the samples of the first panel pick the genotypes of the
// second by position, so any difference would pair one person's genotypes
// with another's.
#include <string>
#include <vector>

#include "tagreach/TagReach.h"

namespace {

const char* const SAME_ORDER_NEEDED =
    "; both .ped files must list the same samples (family and individual ID) in the same order";

std::string Describe(const orvsnp::SampleKey* key) {
  if (key == nullptr) return "a record repeating the IDs of an earlier one";
  return key->first + " " + key->second;
}

}  // namespace

std::vector<const orvsnp::SampleKey*> KeysByPosition(const orvsnp::CSnpPanel& panel) {
  std::vector<const orvsnp::SampleKey*> keys;
  for (const auto& entry : panel.sample) {
    const std::size_t position = static_cast<std::size_t>(entry.second.index);
    if (position >= keys.size()) keys.resize(position + 1, nullptr);
    keys[position] = &entry.first;
  }
  return keys;
}

void RequireSameSamples(const orvsnp::CSnpPanel& panel1, const std::string& ped1,
                        const orvsnp::CSnpPanel& panel2, const std::string& ped2) {
  const std::vector<const orvsnp::SampleKey*> keys1 = KeysByPosition(panel1);
  const std::vector<const orvsnp::SampleKey*> keys2 = KeysByPosition(panel2);
  for (std::size_t i = 0; i < keys1.size() && i < keys2.size(); ++i) {
    const bool same =
        keys1[i] == nullptr || keys2[i] == nullptr ? keys1[i] == keys2[i] : *keys1[i] == *keys2[i];
    if (!same)
      throw orvsnp::CFailure("The panels hold different samples: sample record " +
                             std::to_string(i + 1) + " is " + Describe(keys1[i]) + " in " + ped1 +
                             " but " + Describe(keys2[i]) + " in " + ped2 + SAME_ORDER_NEEDED);
  }
  if (keys1.size() != keys2.size())
    throw orvsnp::CFailure("The panels hold different numbers of samples: " + ped1 + " has " +
                           std::to_string(keys1.size()) + " sample records, " + ped2 + " has " +
                           std::to_string(keys2.size()) + SAME_ORDER_NEEDED);
}
