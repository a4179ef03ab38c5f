// Replays the saved fuzzing corpora (fuzz/corpus/<target>/) through the same
// drivers the libFuzzer targets run, so that every input that once crashed,
// hung or broke an expectation stays covered by make test, without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzDrivers.h"

namespace {

std::vector<std::string> CorpusFiles(const std::string& target) {
  const std::filesystem::path dir =
      std::filesystem::path(TAGREACH_SOURCE_DIR) / "fuzz" / "corpus" / target;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

namespace fuzzdrivers {
// Targets show as their names in test output.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }
}  // namespace fuzzdrivers

namespace {

class FuzzCorpusReplay : public ::testing::TestWithParam<fuzzdrivers::FuzzTarget> {};

TEST_P(FuzzCorpusReplay, EveryInputEndsAsTheDriverExpects) {
  const fuzzdrivers::FuzzTarget& target = GetParam();
  const std::vector<std::string> files = CorpusFiles(target.name);
  ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
  for (const std::string& file : files) {
    const std::string bytes = Bytes(file);
    try {
      target.drive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const fuzzdrivers::CFuzzFinding& finding) {
      ADD_FAILURE() << file << ": " << finding.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, ::testing::ValuesIn(fuzzdrivers::FuzzTargets()),
                         [](const ::testing::TestParamInfo<fuzzdrivers::FuzzTarget>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
