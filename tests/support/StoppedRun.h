// Runs stopped at a known point, for the tests of what a run leaves behind
// when it is signalled there.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "RunBinary.h"

// A tagreach (or another program of the project) started in dir that stops
// itself just before it puts stopBefore in place; its standard streams go to
// files in dir (stopped.out, stopped.err).
class CStoppedRun {
 public:
  CStoppedRun(const ScratchDir& dir, const std::vector<std::string>& args,
              const std::string& stopBefore, const char* program = TAGREACH_BINARY,
              const std::string& shownName = "tagreach") {
    std::vector<std::string> words = {shownName};
    words.insert(words.end(), args.begin(), args.end());
    const std::string outPath = dir.PathOf("stopped.out");
    const std::string errPath = dir.PathOf("stopped.err");
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      if (chdir(dir.Path().c_str()) != 0 || !freopen(outPath.c_str(), "w", stdout) ||
          !freopen(errPath.c_str(), "w", stderr))
        _exit(126);
      setenv("TAGREACH_TEST_STOP_BEFORE", stopBefore.c_str(), 1);
      execv(program, argv.data());
      _exit(127);
    }
    int status = 0;
    stopped_ = pid_ > 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  ~CStoppedRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Stopped() const { return stopped_; }
  // Sends signalNumber (0: none) and lets the run go on; returns its exit
  // status, or 128 + the signal that ended it.
  int Resume(int signalNumber) {
    if (signalNumber != 0) kill(pid_, signalNumber);
    kill(pid_, SIGCONT);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
  bool reaped_ = false;
};
