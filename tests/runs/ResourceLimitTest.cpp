// The machine's limits, end to end on the bundled example panels: an
// address-space limit (`ulimit -v`) that a run on one CPU fits in also
// holds a run on every CPU; small and unlimited stacks (`ulimit -s`); worker
// threads that cannot start; memory running out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ExampleRuns.h"
#include "RunBinary.h"

namespace {

using namespace example_runs;

// The sanitizers reserve terabytes of shadow memory: no address-space limit
// can be tried under them.
#if defined(__SANITIZE_ADDRESS__)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

std::string AllCpus() {
  return "0-" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN) - 1);
}

// The prefix that runs tagreach under the shell words limits, on cpus.
std::vector<std::string> OnCpus(const std::string& limits, const std::string& cpus) {
  return {"sh", "-c", limits + " exec taskset -c " + cpus + " \"$0\" \"$@\""};
}

// Runs mode in a fresh directory under the shell words limits, on cpus.
struct LimitedRun {
  RunResult run;
  std::map<std::string, std::string> reports;
};

LimitedRun RunLimited(Mode mode, const std::string& limits, const std::string& cpus) {
  ScratchDir dir;
  const ModeRun run = Prepare(mode, dir);
  LimitedRun result;
  result.run = RunBinary(dir.Path(), run.args, OnCpus(limits, cpus));
  for (const std::string& report : run.reports)
    if (dir.Exists(report)) result.reports[report] = dir.Read(report);
  return result;
}

bool SameAsWhole(Mode mode, const LimitedRun& limited) {
  const Finished& whole = Reference(mode);
  return limited.run.status == 0 && limited.run.out == whole.run.out &&
         limited.reports == whole.reports;
}

// The least `ulimit -v` (kB, to 128 kB) under which mode runs whole on one CPU.
long OneCpuNeed(Mode mode) {
  long fits = 1 << 20;  // 1 GB
  long fails = 1024;
  while (fits - fails > 128) {
    const long middle = (fits + fails) / 2;
    if (SameAsWhole(mode, RunLimited(mode, "ulimit -v " + std::to_string(middle) + ";", "0")))
      fits = middle;
    else
      fails = middle;
  }
  return fits;
}

TEST(ResourceLimits, AnAddressSpaceLimitThatFitsOneCpuHoldsARunOnEveryCpu) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory exceeds any address-space limit";
  for (Mode mode : MODES) {
    ASSERT_EQ(Reference(mode).run.status, 0);
    const long need = OneCpuNeed(mode);
    SCOPED_TRACE(std::string(Prepare(mode, ScratchDir()).name) + " needs " +
                 std::to_string(need) + " kB on one CPU");
    for (const long limit : {need, need + need / 4, need + need / 2}) {
      const LimitedRun limited =
          RunLimited(mode, "ulimit -v " + std::to_string(limit) + ";", AllCpus());
      EXPECT_TRUE(SameAsWhole(mode, limited)) << limit << " kB: " << limited.run.err;
    }
  }
}

TEST(ResourceLimits, MemoryRunningOutEndsTheRunNamingWhatItWasDoing) {
  if (SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory exceeds any address-space limit";
  const Mode mode = Mode::TwoPanel;
  const long need = OneCpuNeed(mode);
  for (const std::string& cpus : {std::string("0"), AllCpus()}) {
    ScratchDir dir;
    const ModeRun run = Prepare(mode, dir);
    for (const std::string& report : run.reports) dir.Write(report, EARLIER);
    const RunResult starved = RunBinary(
        dir.Path(), run.args, OnCpus("ulimit -v " + std::to_string(need - 256) + ";", cpus));
    EXPECT_EQ(starved.status, 1) << cpus;
    const std::string line = "out of memory while ";
    const std::size_t at = starved.err.find(line);
    EXPECT_NE(at, std::string::npos) << starved.err;
    EXPECT_EQ(starved.err.back(), '\n');
    // The reports that belong together are all earlier ones or all whole.
    std::map<std::string, std::string> left;
    std::map<std::string, std::string> earlier;
    for (const std::string& report : run.reports) {
      left[report] = dir.Read(report);
      earlier[report] = EARLIER;
    }
    EXPECT_TRUE(left == earlier || left == Reference(mode).reports);
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

TEST(ResourceLimits, SmallAndUnlimitedStacksGiveTheSameReports) {
  for (const char* stack : {"ulimit -s 256;", "ulimit -s unlimited;"}) {
    for (Mode mode : MODES) {
      for (const std::string& cpus : {std::string("0"), AllCpus()}) {
        const LimitedRun limited = RunLimited(mode, stack, cpus);
        EXPECT_TRUE(SameAsWhole(mode, limited)) << stack << " on CPUs " << cpus << ": "
                                                << limited.run.err;
      }
    }
  }
}

TEST(ResourceLimits, WorkersThatCannotStartMeanFewerWorkersAndOneLine) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 3) GTEST_SKIP() << "needs 3 CPUs for fewer workers";
  struct Case {
    const char* allowed;
    std::string line;
  };
  for (Mode mode : MODES) {
    const Case cases[] = {
        {"0", "No worker thread could start; going on with the calling thread alone\n"},
        {"2", ""}};
    for (const Case& c : cases) {
      const LimitedRun limited =
          RunLimited(mode, std::string("export TAGREACH_TEST_THREAD_LIMIT=") + c.allowed + ";",
                     AllCpus());
      const Finished& whole = Reference(mode);
      EXPECT_EQ(limited.run.status, 0) << limited.run.err;
      EXPECT_EQ(limited.run.out, whole.run.out);
      EXPECT_EQ(limited.reports, whole.reports);
      // One line at most, whatever the number of parallel steps; the runs of
      // the example have fewer chunks than CPUs in some steps.
      if (c.line.empty()) {
        const std::string start = "Only 2 of ";
        EXPECT_EQ(limited.run.err.substr(0, start.size()), start) << limited.run.err;
        EXPECT_EQ(limited.run.err.find('\n'), limited.run.err.size() - 1) << limited.run.err;
      } else {
        EXPECT_EQ(limited.run.err, c.line);
      }
    }
  }
}

}  // namespace
