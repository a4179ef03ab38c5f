// The vector kernels picked at run time against the baseline kernels that
// TAGREACH_KERNELS=baseline forces: every run mode's example gives the same
// bytes either way (reports, standard output and error, status), and a run
// with the baseline forced names only baseline kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "SnpData/parallel/KernelChoice.h"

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

// Every level below the chosen one, forced with TAGREACH_KERNELS (a level
// the CPU lacks gives the highest one it has).
TEST_P(KernelPaths, EveryKernelLevelWritesTheBytesOfTheChosenOnes) {
  const std::string chosen = RunInCopy(GetParam(), {});
  ASSERT_NE(chosen.find("status 0\n"), std::string::npos) << chosen.substr(0, 2000);
  for (const char* level : {"baseline", "popcnt", "avx2"})
    EXPECT_EQ(RunInCopy(GetParam(), {"env", std::string("TAGREACH_KERNELS=") + level}), chosen)
        << level;
}

INSTANTIATE_TEST_SUITE_P(Examples, KernelPaths, ::testing::ValuesIn(EXAMPLE_RUNS),
                         [](const ::testing::TestParamInfo<ExampleRun>& info) {
                           return std::string(info.param.name);
                         });

// Each "name: kernel" item of KernelNames.
std::vector<std::string> KernelItems() {
  std::vector<std::string> items;
  std::istringstream names(orvsnp::KernelNames());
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

// A cap names no kernel above it; the tallies take the capped level when
// the CPU has it.
TEST(KernelChoice, CappedLevelIsTheHighestNamed) {
  for (const orvsnp::VectorKernel level :
       {orvsnp::VectorKernel::Popcnt, orvsnp::VectorKernel::Avx2, orvsnp::VectorKernel::Avx512}) {
    if (!orvsnp::CpuRunsKernel(level)) continue;
    const std::string name = orvsnp::KernelName(level);
    ScratchDir dir;
    const RunResult result =
        RunBinary(dir.Path(), {"--version"}, {"env", "TAGREACH_KERNELS=" + name});
    EXPECT_NE(result.out.find("tallies: " + name), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("scan: " + name), std::string::npos) << result.out;
  }
}

}  // namespace
