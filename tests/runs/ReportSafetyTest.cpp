// Reports whole or untouched, end to end: runs of the three modes on the
// bundled example panels are stopped just before a report is put in place
// (TAGREACH_TEST_STOP_BEFORE) and then killed by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE, write into a pipe closed early, fail on a full disk or a file-size
// limit, meet a second run writing the same reports, or name an input as a
// report.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExampleRuns.h"
#include "RunBinary.h"
#include "RunProgram.h"
#include "StoppedRun.h"

namespace {

using namespace example_runs;

TEST(ReportSafety, ASignalBeforeAReportIsInPlaceLeavesItAndTheLaterOnesAsTheyWere) {
  // SIGPIPE stands for a run whose standard output is a pipe closed early.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  int round = 0;
  for (Mode mode : MODES) {
    const Finished& whole = Reference(mode);
    ASSERT_EQ(whole.run.status, 0) << whole.run.err;
    ScratchDir probe;
    const ModeRun modeRun = Prepare(mode, probe);
    const std::vector<std::string>& reports = modeRun.reports;
    for (std::size_t stopAt : modeRun.stops) {
      const int signalNumber = signals[round++ % 4];
      ScratchDir dir;
      const ModeRun run = Prepare(mode, dir);
      for (const std::string& report : run.reports) dir.Write(report, EARLIER);
      SCOPED_TRACE(std::string(run.name) + " stopped before " + reports[stopAt] + ", signal " +
                   strsignal(signalNumber));
      CStoppedRun stopped(dir, run.args, reports[stopAt]);
      ASSERT_TRUE(stopped.Stopped());
      // The report's text is complete in its temporary file by now.
      EXPECT_EQ(TemporaryFiles(dir).size(), reports.size() - stopAt);
      EXPECT_EQ(stopped.Resume(signalNumber), 128 + signalNumber);
      for (std::size_t r = 0; r < reports.size(); ++r)
        EXPECT_EQ(dir.Read(reports[r]), r < stopAt ? whole.reports.at(reports[r]) : EARLIER)
            << reports[r];
      EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
    }
  }
}

// A two-panel run of a million pairs on one CPU, killed while its pair
// table is being written.
TEST(ReportSafety, ASignalWhileALargeTableIsWrittenLeavesTheEarlierReports) {
  ScratchDir dir;
  const int sampleCount = 200;
  const int snpCount = 2500;
  std::string info;
  for (int j = 0; j < snpCount; ++j)
    info += "rs" + std::to_string(j) + " " + std::to_string(1000 + 100 * j) + "\n";
  std::string ped;
  unsigned state = 12345;
  for (int i = 0; i < sampleCount; ++i) {
    ped += "F" + std::to_string(i) + " S" + std::to_string(i) + " 0 0 1 1";
    for (int j = 0; j < snpCount; ++j) {
      state = state * 1103515245u + 12345u;
      ped += (state >> 16) & 1 ? " 1" : " 2";
      ped += (state >> 17) & 1 ? " 1" : " 2";
    }
    ped += "\n";
  }
  dir.Write("big.ped", ped);
  dir.Write("big.info", info);
  const std::vector<std::string> args = {"tagreach", "-pedFile1", "big.ped", "-info1",
                                         "big.info", "-pedFile2", "big.ped", "-info2",
                                         "big.info", "-window", "20000"};
  const std::string temporary = dir.PathOf(std::string(".") + PAIR_TABLE + TEMPORARY_SUFFIX);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    dir.Write(PAIR_TABLE, EARLIER);
    dir.Write(DISTRIBUTION, EARLIER);
    const pid_t child = fork();
    if (child == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(0, &one);
      sched_setaffinity(0, sizeof one, &one);
      if (chdir(dir.Path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
      std::vector<char*> argv;
      for (const std::string& word : args) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(TAGREACH_BINARY, argv.data());
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // Until a megabyte of pairs is in the temporary table (or the run ends).
    struct stat written;
    int status = 0;
    bool ended = false;
    while (!(stat(temporary.c_str(), &written) == 0 && written.st_size > (1 << 20))) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      usleep(2000);
    }
    ASSERT_FALSE(ended) << "the run ended before it was signalled";
    kill(child, signalNumber);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_EQ(dir.Read(PAIR_TABLE), EARLIER);
    EXPECT_EQ(dir.Read(DISTRIBUTION), EARLIER);
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

TEST(ReportSafety, APairThatFailsLeavesTheFullTablesOfThePairsComparedBefore) {
  const Finished& whole = Reference(Mode::Pairwise);
  ScratchDir dir;
  std::string par = PairwisePar("res");
  // The second pair's test panel lacks the last sample of its reference
  // panel, which only reading both panels shows.
  const std::string secondPeds = Example("panel2.ped") + " " + Example("panel1.ped");
  par.replace(par.find(secondPeds), secondPeds.size(), Example("panel2.ped") + " short.ped");
  std::string shortPed = ReadWholeFile(Example("panel1.ped"));
  shortPed.erase(shortPed.rfind('\n', shortPed.size() - 2) + 1);
  dir.Write("short.ped", shortPed);
  const ModeRun run = Prepare(Mode::Pairwise, ScratchDir());
  for (const std::string& report : run.reports) dir.Write(report, EARLIER);
  dir.Write("run.par", par);
  const RunResult failed = RunBinary(dir.Path(), {"run.par"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "The panels hold different numbers of samples: " + Example("panel2.ped") +
                            " has 100 sample records, short.ped has 99; both .ped files must list "
                            "the same samples (family and individual ID) in the same order\n");
  for (const std::string& report : run.reports)
    EXPECT_EQ(dir.Read(report), report == "res.array.full.table.txt" ? whole.reports.at(report)
                                                                      : EARLIER)
        << report;
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

TEST(ReportSafety, ASecondRunWritingTheSameReportsFailsAtOnceAndTheFirstFinishes) {
  for (Mode mode : MODES) {
    const Finished& whole = Reference(mode);
    ScratchDir dir;
    const ModeRun run = Prepare(mode, dir);
    SCOPED_TRACE(run.name);
    CStoppedRun first(dir, run.args, run.reports[run.stops.back()]);
    ASSERT_TRUE(first.Stopped());
    const RunResult second = RunBinary(dir.Path(), run.args);
    EXPECT_EQ(second.status, 1);
    // The first report the second run claims is the first the first run
    // has not put in place yet, or any of them for the runs that claim all
    // at once: the message names one of the first run's reports.
    const std::string busyTail = " is being written by another tagreach run\n";
    bool named = false;
    for (const std::string& report : run.reports)
      named = named || second.err == "Report file :" + report + busyTail;
    EXPECT_TRUE(named) << second.err;
    EXPECT_EQ(first.Resume(0), 0);
    for (const std::string& report : run.reports)
      EXPECT_EQ(dir.Read(report), whole.reports.at(report)) << report;
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

TEST(ReportSafety, RunsWritingOtherReportsInOneDirectoryDoNotWaitForEachOther) {
  ScratchDir dir;
  dir.Write("run.par", MultiMarkerPar("table.txt"));
  dir.Write("other.par", MultiMarkerPar("other.txt"));
  CStoppedRun first(dir, {"run.par"}, "table.txt");
  ASSERT_TRUE(first.Stopped());
  const RunResult second = RunBinary(dir.Path(), {"other.par"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.Resume(0), 0);
  EXPECT_EQ(dir.Read("table.txt"), dir.Read("other.txt"));
}

// A report that is one of the run's inputs: nothing is read, nothing
// written, the input stays.
TEST(ReportSafety, AReportPathThatIsAnInputFailsBeforeAnythingIsRead) {
  struct Case {
    const char* reason;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string ped = ReadWholeFile(Example("panel2.ped"));
  const std::string haps = ReadWholeFile(Example("phased.broad.haps"));
  std::vector<std::string> pedIsTable = TWO_PANEL_ARGS;
  pedIsTable[5] = PAIR_TABLE;
  const std::string multiOut = "Reading par file from run.par\nProgram now runs in multiple marker mode.\n";
  const std::string pairwiseOut =
      "Reading par file from run.par\nProgram now runs in single marker mode.\nReading par file ... \n";
  std::string pairwisePar = PairwisePar("res");
  pairwisePar.replace(pairwisePar.find(Example("panel2.info")), Example("panel2.info").size(),
                      "res.array.lst.txt");
  const std::vector<Case> cases = {
      {"the pair table is panel 2's .ped file",
       {{PAIR_TABLE, ped}},
       pedIsTable,
       "Program now runs in single marker mode.\n",
       "Report file :kesh_chr10_maxr2.txt is the input file kesh_chr10_maxr2.txt\n"},
      {"the multi-marker table is the haplotype file under another name",
       {{"panel.haps", haps}, {"run.par", MultiMarkerPar("./panel.haps", "panel.haps")}},
       {"run.par"},
       multiOut,
       "Report file :./panel.haps is the input file panel.haps\n"},
      {"the multi-marker table is the parameter file",
       {{"run.par", MultiMarkerPar("run.par")}},
       {"run.par"},
       multiOut,
       "Report file :run.par is the input file run.par\n"},
      {"a pair's result list is an info file of the run",
       {{"res.array.lst.txt", ReadWholeFile(Example("panel2.info"))}, {"run.par", pairwisePar}},
       {"run.par"},
       pairwiseOut,
       "Report file :res.array.lst.txt is the input file res.array.lst.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    for (const auto& file : c.files) dir.Write(file.first, file.second);
    const RunResult run = RunBinary(dir.Path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    std::vector<std::string> names;
    for (const auto& file : c.files) {
      EXPECT_EQ(dir.Read(file.first), file.second) << file.first;
      names.push_back(file.first);
    }
    EXPECT_EQ(dir.List(), names);
  }
}

// Runs args under `sh -c SCRIPT`, where SCRIPT ends by running tagreach.
RunResult RunUnderShell(const ScratchDir& dir, const std::string& script,
                        const std::vector<std::string>& args) {
  std::vector<std::string> prefix = {"sh", "-c", script + " exec \"$0\" \"$@\""};
  return RunBinary(dir.Path(), args, prefix);
}

TEST(ReportSafety, AFileSizeLimitFailsNamingTheReportAndLeavesEarlierReports) {
  struct Case {
    Mode mode;
    std::string failing;  // the report the limit stops
  };
  // 64 blocks (of 512 or 1024 bytes, as the shell counts them) hold the
  // distributions but not the pair table (136 kB) or the full table.
  const Case cases[] = {{Mode::TwoPanel, PAIR_TABLE}, {Mode::Pairwise, "res.array.full.table.txt"}};
  for (const Case& c : cases) {
    const Finished& whole = Reference(c.mode);
    ScratchDir dir;
    const ModeRun run = Prepare(c.mode, dir);
    SCOPED_TRACE(run.name);
    for (const std::string& report : run.reports) dir.Write(report, EARLIER);
    const RunResult limited = RunUnderShell(dir, "ulimit -f 64;", run.args);
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.err, "Can not write report file :" + c.failing + "\n");
    EXPECT_EQ(limited.out.substr(0, 20), whole.run.out.substr(0, 20));
    for (const std::string& report : run.reports) EXPECT_EQ(dir.Read(report), EARLIER) << report;
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

TEST(ReportSafety, StandardOutputThatCannotBeWrittenFailsTheRun) {
  struct stat info;
  const bool haveFull = stat("/dev/full", &info) == 0;
  for (const char* redirect : {"> /dev/full", ">&-"}) {
    if (!haveFull && std::string(redirect) == "> /dev/full") continue;
    for (Mode mode : MODES) {
      ScratchDir dir;
      const ModeRun run = Prepare(mode, dir);
      SCOPED_TRACE(std::string(run.name) + " " + redirect);
      const RunResult result = RunBinary(
          dir.Path(), run.args, {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "Can not write standard output\n");
    }
    ScratchDir dir;
    const RunResult help =
        RunBinary(dir.Path(), {"--help"}, {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect});
    EXPECT_EQ(help.status, 1) << redirect;
    EXPECT_EQ(help.err, "Can not write standard output\n") << redirect;
  }
}

}  // namespace

namespace {

// The companions' own words (help, version) on a standard output that
// cannot take them end with status 1 too.
TEST(ReportSafety, CompanionsFailWhenStandardOutputCannotBeWritten) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "this machine has no /dev/full";
  std::vector<std::pair<std::string, std::string>> programs = {{TAGREACH_POOL_BINARY, "tagreach-pool"}};
#ifdef TAGREACH_CONVERT_BINARY
  programs.push_back({TAGREACH_CONVERT_BINARY, "tagreach-convert"});
#endif
  for (const auto& program : programs) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(program.second + " " + option);
      ScratchDir dir;
      const RunResult result = RunProgram(
          "/bin/sh", "sh", dir.Path(),
          {"-c", "exec \"$0\" \"$1\" > /dev/full", program.first, option});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, program.second + ": Can not write standard output\n");
    }
  }
}

}  // namespace
