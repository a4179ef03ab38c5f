// Reports whole or untouched, end to end: runs of the three modes on the
// bundled example panels are stopped just before a report is put in place
// (TAGREACH_TEST_STOP_BEFORE) and then killed by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE, write into a pipe closed early, fail on a full disk or a file-size
// limit, meet a second run writing the same reports, or name an input as a
// report.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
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

// Stopped before a report is in place (for the pairwise run, when a pair's
// full table is finished, the second pair's being a later pair) and killed:
// every report stays as it was.
TEST(ReportSafety, ASignalBeforeTheReportsAreInPlaceLeavesEveryReportAsItWas) {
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
      // The report's text is complete in its temporary file by now, and
      // every report is claimed.
      EXPECT_EQ(TemporaryFiles(dir).size(), reports.size());
      EXPECT_EQ(stopped.Resume(signalNumber), 128 + signalNumber);
      for (const std::string& report : reports) EXPECT_EQ(dir.Read(report), EARLIER) << report;
      EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
    }
  }
}

// Sends signalNumber to the run child once ready() holds, and waits for it:
// the run must not end before, and must end by that signal.
void SignalWhenReady(pid_t child, int signalNumber, const std::function<bool()>& ready) {
  int status = 0;
  while (!ready()) {
    ASSERT_NE(waitpid(child, &status, WNOHANG), child) << "the run ended before it was signalled";
    usleep(2000);
  }
  kill(child, signalNumber);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), signalNumber);
}

// A two-panel run of a million pairs, killed while its pair table is being
// written.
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
  // On all CPUs the table is put on disk as it is written, by a thread of
  // its own, since it replaces a file.
  for (const bool oneCpu : {true, false})
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(std::string(strsignal(signalNumber)) + (oneCpu ? ", one CPU" : ", all CPUs"));
    dir.Write(PAIR_TABLE, EARLIER);
    dir.Write(DISTRIBUTION, EARLIER);
    const pid_t child = fork();
    if (child == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(0, &one);
      if (oneCpu) sched_setaffinity(0, sizeof one, &one);
      if (chdir(dir.Path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
      std::vector<char*> argv;
      for (const std::string& word : args) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execv(TAGREACH_BINARY, argv.data());
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // Once a megabyte of pairs is in the temporary table.
    SignalWhenReady(child, signalNumber, [&temporary] {
      struct stat written;
      return stat(temporary.c_str(), &written) == 0 && written.st_size > (1 << 20);
    });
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

RunResult RunUnderShell(const ScratchDir& dir, const std::string& script,
                        const std::vector<std::string>& args);

// Every file of dir with its bytes.
std::map<std::string, std::string> Snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.List()) files[name] = dir.Read(name);
  return files;
}

// A pairwise parameter file of pairs named prefix0, prefix1, ... over one
// tiny panel (three samples, one SNP), with full tables; writes the panel
// into dir.
std::string TinyPairs(const ScratchDir& dir, const std::string& prefix, int pairs) {
  dir.Write("a.ped", "F1 A 0 0 1 1 1 2\nF1 B 0 0 2 1 2 2\nF2 C 0 0 1 1 1 1\n");
  dir.Write("a.info", "s1 100\n");
  std::string text = "window=100000\nmaf1=0\nmaf2=0\nverbose=0\nskipself=0\nfreepass=0\n"
                     "AllPairRsq=1\nResultFileBase=res\nECDFFileBase=cdf\nnumber=" +
                     std::to_string(pairs) + "\n";
  for (int i = 0; i < pairs; ++i) text += prefix + std::to_string(i) + "\n";
  for (int i = 0; i < pairs; ++i) text += "a.ped a.ped\n";
  for (int i = 0; i < pairs; ++i) text += "a.info a.info\n";
  return text;
}

// A long run claims its last reports ahead as well: another list of pairs
// with the same prefixes shares its total and counts file, and meets the
// first run at once.
TEST(ReportSafety, ARunOfOtherPairsWithTheSamePrefixesMeetsALongRunAtOnce) {
  ScratchDir dir;
  const auto par = [&dir](const std::string& prefix, int pairs) {
    return TinyPairs(dir, prefix, pairs);
  };
  // 3 reports a pair, a total and a counts file: more than are claimed at
  // the start.
  dir.Write("long.par", par("p", 100));
  dir.Write("other.par", par("q", 1));
  CStoppedRun first(dir, {"--counts", "long.par"}, "res.p0.full.table.txt");
  ASSERT_TRUE(first.Stopped());
  const RunResult second = RunBinary(dir.Path(), {"--counts", "other.par"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "Report file :cdf.total.ecdf.txt is being written by another tagreach run\n");
  EXPECT_FALSE(dir.Exists("res.q0.lst.txt"));
  EXPECT_EQ(first.Resume(0), 0);
  EXPECT_TRUE(dir.Exists("res.counts.txt"));
  EXPECT_TRUE(dir.Exists("res.p99.lst.txt"));
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

// Every finished full table holds a lock file open until the run's end;
// under a limit of open files too low for that, the earliest take their
// places as the run goes on, with a warning, and the run still writes every
// report whole.
TEST(ReportSafety, UnderALowLimitOfOpenFilesEveryReportIsWritten) {
  ScratchDir free, limited;
  free.Write("run.par", TinyPairs(free, "p", 300));
  limited.Write("run.par", TinyPairs(limited, "p", 300));
  const RunResult whole = RunBinary(free.Path(), {"--counts", "run.par"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const char* limit : {"ulimit -n 200;", "ulimit -n 40;"}) {
    SCOPED_TRACE(limit);
    const RunResult run = RunUnderShell(limited, limit, {"--counts", "run.par"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "warning: the limit of open files is too low to hold every finished report back "
              "until the run's end; the earliest take their places as the run goes on\n");
    EXPECT_EQ(Snapshot(limited), Snapshot(free));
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
  std::string countsPar = PairwisePar("res");
  countsPar.replace(countsPar.find(Example("panel2.info")), Example("panel2.info").size(),
                    "res.counts.txt");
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
      {"the counts file is an info file of the run",
       {{"res.counts.txt", ReadWholeFile(Example("panel2.info"))}, {"run.par", countsPar}},
       {"--counts", "run.par"},
       pairwiseOut,
       "Report file :res.counts.txt is the input file res.counts.txt\n"},
      {"the counts file is the parameter file",
       {{"run.counts.txt", PairwisePar("run")}},
       {"--counts", "run.counts.txt"},
       "Reading par file from run.counts.txt\nProgram now runs in single marker mode.\nReading par file ... \n",
       "Report file :run.counts.txt is the input file run.counts.txt\n"},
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


// A rerun of a finished pairwise run (with its counts file), with another
// window, killed when the first pair's full table is finished (that pair done)
// or the second's (during the later pair): every file is the old run's.
TEST(ReportSafety, AKilledPairwiseRerunLeavesEveryFileOfTheOldRun) {
  std::string oldPar = PairwisePar("res");
  oldPar.replace(oldPar.find("window=100000"), 13, "window=20000");
  const std::vector<std::string> args = {"--counts", "run.par"};
  for (const char* stopBefore : {"res.array.full.table.txt", "res.swapped.full.table.txt"}) {
    SCOPED_TRACE(stopBefore);
    ScratchDir dir;
    dir.Write("run.par", oldPar);
    const RunResult old = RunBinary(dir.Path(), args);
    ASSERT_EQ(old.status, 0) << old.err;
    ASSERT_TRUE(dir.Exists("res.counts.txt"));
    dir.Write("run.par", PairwisePar("res"));
    const std::map<std::string, std::string> before = Snapshot(dir);
    CStoppedRun rerun(dir, args, stopBefore);
    ASSERT_TRUE(rerun.Stopped());
    EXPECT_EQ(rerun.Resume(SIGTERM), 128 + SIGTERM);
    std::map<std::string, std::string> after = Snapshot(dir);
    after.erase("stopped.out");
    after.erase("stopped.err");
    EXPECT_EQ(after, before);
  }
  // The rerun's reports differ from the old ones, which the check above
  // would otherwise not tell apart.
  ScratchDir dir;
  dir.Write("run.par", oldPar);
  ASSERT_EQ(RunBinary(dir.Path(), args).status, 0);
  const std::string oldTable = dir.Read("res.swapped.full.table.txt");
  dir.Write("run.par", PairwisePar("res"));
  ASSERT_EQ(RunBinary(dir.Path(), args).status, 0);
  EXPECT_NE(dir.Read("res.swapped.full.table.txt"), oldTable);
}

// The temporary files of a run killed outright (SIGKILL, a power cut) still
// hold its text, longer than a whole report: the next run's reports are its
// own, also where they replace earlier ones.
TEST(ReportSafety, TheTemporaryFilesOfARunKilledOutrightAreWrittenOver) {
  const std::string leftOver(1 << 20, 'x');
  for (Mode mode : MODES) {
    const Finished& whole = Reference(mode);
    ScratchDir dir;
    const ModeRun run = Prepare(mode, dir);
    SCOPED_TRACE(run.name);
    for (const std::string& report : run.reports) {
      dir.Write(report, EARLIER);
      dir.Write("." + report + TEMPORARY_SUFFIX, leftOver);
    }
    const RunResult rerun = RunBinary(dir.Path(), run.args);
    ASSERT_EQ(rerun.status, 0) << rerun.err;
    for (const std::string& report : run.reports)
      EXPECT_EQ(dir.Read(report), whole.reports.at(report)) << report;
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

// A pair name used twice: the later pair's full table waits in place of the
// earlier one's and is the one put in place, as its list is.
TEST(ReportSafety, APairNameUsedTwiceKeepsTheLaterPairsFullTable) {
  const Finished& whole = Reference(Mode::Pairwise);
  ScratchDir dir;
  std::string par = PairwisePar("res");
  par.replace(par.find("\narray\n"), 7, "\nswapped\n");
  dir.Write("run.par", par);
  const RunResult run = RunBinary(dir.Path(), {"run.par"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.Read("res.swapped.full.table.txt"), whole.reports.at("res.swapped.full.table.txt"));
  EXPECT_EQ(dir.Read("res.swapped.lst.txt"), whole.reports.at("res.swapped.lst.txt"));
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

// A directory or a socket where a report goes fails before anything is read,
// naming it; a device is written into, as /dev/null is.
TEST(ReportSafety, AReportPathThatIsNoFileFailsBeforeAnythingIsRead) {
  const std::string pairwiseOut =
      "Reading par file from run.par\nProgram now runs in single marker mode.\nReading par file ... \n";
  struct Case {
    const char* report;
    const char* kind;  // "directory", "socket" or "null"
    std::string err;
  };
  const Case cases[] = {
      {"res.counts.txt", "directory",
       "Can not write report file :res.counts.txt\nres.counts.txt: Is a directory\n"},
      {"cdf.swapped.ecdf.txt", "directory",
       "Can not write report file :cdf.swapped.ecdf.txt\ncdf.swapped.ecdf.txt: Is a directory\n"},
      {"res.array.lst.txt", "socket",
       "Can not write report file :res.array.lst.txt\nres.array.lst.txt: a socket, not a file\n"},
      {"res.counts.txt", "null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.report) + " a " + c.kind);
    ScratchDir dir;
    const ModeRun run = Prepare(Mode::Pairwise, dir);
    for (const std::string& report : run.reports) dir.Write(report, EARLIER);
    const std::string path = dir.PathOf(c.report);
    ::unlink(path.c_str());
    if (std::string(c.kind) == "directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else if (std::string(c.kind) == "socket") {
      const int server = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path);
      std::strcpy(address.sun_path, path.c_str());
      ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      close(server);
    } else {
      ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    }
    const RunResult result = RunBinary(dir.Path(), {"--counts", "run.par"});
    EXPECT_EQ(result.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(result.status, 0);
      continue;
    }
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, pairwiseOut);
    for (const std::string& report : run.reports)
      if (report != c.report) {
        EXPECT_EQ(dir.Read(report), EARLIER) << report;
      }
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

// A FIFO at a report path is written into once a process reads it; a run
// that waits there for a reader, its cleanup signals held, still ends at a
// signal, leaving the full tables it holds as they were.
TEST(ReportSafety, ARunWaitingForTheReaderOfAFifoReportEndsAtASignal) {
  ScratchDir reference;
  const ModeRun referenceRun = Prepare(Mode::Pairwise, reference);
  ASSERT_EQ(RunBinary(reference.Path(), referenceRun.args).status, 0);
  const std::string fifo = "cdf.total.ecdf.txt";
  for (const int signalNumber : {0, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber == 0 ? "a reader" : strsignal(signalNumber));
    ScratchDir dir;
    const ModeRun run = Prepare(Mode::Pairwise, dir);
    for (const std::string& report : run.reports) dir.Write(report, EARLIER);
    ::unlink(dir.PathOf(fifo).c_str());
    ASSERT_EQ(mkfifo(dir.PathOf(fifo).c_str(), 0644), 0);
    std::vector<std::string> words = {"tagreach"};
    words.insert(words.end(), run.args.begin(), run.args.end());
    const pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      if (chdir(dir.Path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
      execv(TAGREACH_BINARY, argv.data());
      _exit(127);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    if (signalNumber == 0) {
      EXPECT_EQ(dir.Read(fifo), reference.Read(fifo));
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      for (const std::string& report : run.reports)
        if (report != fifo) {
          EXPECT_EQ(dir.Read(report), reference.Read(report)) << report;
        }
      continue;
    }
    // The pairs' reports come before the total's, within the same held
    // signals: once the last is in place the run is at the FIFO.
    SignalWhenReady(child, signalNumber,
                    [&dir] { return dir.Read("cdf.swapped.ecdf.txt") != EARLIER; });
    for (const char* table : {"res.array.full.table.txt", "res.swapped.full.table.txt"})
      EXPECT_EQ(dir.Read(table), EARLIER) << table;
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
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
