// The vector kernels picked at run time against the baseline kernels that
// TAGREACH_KERNELS=baseline forces: every run mode's example gives the same
// bytes either way (reports, standard output and error, status), as does a
// run capped at avx2; a run with the baseline forced names only baseline
// kernels, and TAGREACH_KERNELS caps the level or fails clearly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "SnpData/cpu/KernelChoice.h"
#include "tagreach/TagReach.h"

namespace {

// One mode's example: the arguments, run from a copy of the repository's
// examples folder (the parameter files name examples/...).
struct ExampleRun {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const ExampleRun& run, std::ostream* out) { *out << run.name; }

const ExampleRun EXAMPLE_RUNS[] = {
    {"two_panel",
     {"-pedFile1", "examples/panel1.ped", "-info1", "examples/panel1.info", "-pedFile2",
      "examples/panel2.ped", "-info2", "examples/panel2.info", "-window", "100000", "-maf1", "0.05",
      "-maf2", "0.05", "-v"}},
    {"pairwise_batch", {"examples/pairwise.par"}},
    {"multi_marker_broad", {"examples/multimarker.broad.par"}},
    {"multi_marker_oxford", {"examples/multimarker.oxford.par"}},
};

// Status, streams and every file the run left in its folder, as one text.
std::string RunInCopy(const ExampleRun& run, const std::vector<std::string>& prefix) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  fs::copy(fs::path(TAGREACH_SOURCE_DIR) / "examples", fs::path(dir.Path()) / "examples",
           fs::copy_options::recursive);
  fs::create_directories(fs::path(dir.Path()) / "examples" / "out");
  const RunResult result = RunBinary(dir.Path(), run.args, prefix);
  std::ostringstream text;
  text << "status " << result.status << "\nstdout:\n" << result.out << "\nstderr:\n" << result.err;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir.Path()).string());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) text << "\n== " << file << "\n" << dir.Read(file);
  return text.str();
}

class KernelPaths : public ::testing::TestWithParam<ExampleRun> {};

TEST_P(KernelPaths, BaselineKernelsWriteTheBytesOfTheChosenOnes) {
  const std::string chosen = RunInCopy(GetParam(), {});
  ASSERT_NE(chosen.find("status 0\n"), std::string::npos) << chosen.substr(0, 2000);
  EXPECT_EQ(RunInCopy(GetParam(), {"env", "TAGREACH_KERNELS=baseline"}), chosen);
  EXPECT_EQ(RunInCopy(GetParam(), {"env", "TAGREACH_KERNELS=avx2"}), chosen);
}

INSTANTIATE_TEST_SUITE_P(Examples, KernelPaths, ::testing::ValuesIn(EXAMPLE_RUNS),
                         [](const ::testing::TestParamInfo<ExampleRun>& info) {
                           return std::string(info.param.name);
                         });

// Each "name: kernel" item of KernelNames.
std::vector<std::string> KernelItems() {
  std::vector<std::string> items;
  std::istringstream names(KernelNames());
  for (std::string item; std::getline(names, item, ',');) items.push_back(item);
  return items;
}

TEST(KernelChoice, ForcedBaselineNamesOnlyBaselineKernels) {
  const std::vector<std::string> items = KernelItems();
  ASSERT_FALSE(items.empty());
  for (const std::string& item : items) {
    const std::string kernel = item.substr(item.find(": ") + 2);
    if (orvsnp::BaselineKernelsForced())
      EXPECT_EQ(kernel, "baseline") << item;
    else
      EXPECT_FALSE(kernel.empty()) << item;
  }
}

// TAGREACH_KERNELS caps the level: --version names no kernel above the cap;
// a value that is no level fails the run, naming it, before anything runs.
TEST(KernelChoice, TheEnvironmentCapsTheLevelOrFailsClearly) {
  struct Case {
    const char* value;
    std::vector<std::string> allowed;  // empty: the run fails
  };
  const Case cases[] = {
      {"baseline", {"baseline"}},
      {"avx2", {"baseline", "avx2"}},
      {"avx512", {"baseline", "avx2", "avx512"}},
      {"popcnt", {}},
      {"AVX2", {}},
      {"avx2 ", {}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const RunResult result =
        RunBinary(dir.Path(), {"--version"}, {"env", std::string("TAGREACH_KERNELS=") + c.value});
    if (c.allowed.empty()) {
      EXPECT_EQ(result.status, 1) << c.value;
      EXPECT_EQ(result.out, "") << c.value;
      EXPECT_NE(result.err.find(std::string("TAGREACH_KERNELS=") + c.value +
                                ": not a kernel level (baseline, avx2 or avx512)"),
                std::string::npos)
          << c.value << ": " << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 0) << c.value << ": " << result.err;
    const std::string line = result.out.substr(result.out.find("kernels: ") + 9);
    std::istringstream items(line.substr(0, line.find('\n')));
    for (std::string item; std::getline(items, item, ',');) {
      const std::string kernel = item.substr(item.find(": ") + 2);
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), kernel), c.allowed.end())
          << c.value << ": " << item;
    }
  }
}

}  // namespace
