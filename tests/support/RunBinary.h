// Runs the built tagreach binary in a scratch directory and captures its
// standard output, standard error and exit status, for end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names of the entries of the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

// Runs tagreach with args in workDir; argv[0] is "tagreach". A non-empty
// prefix (such as {"taskset", "-c", "0"}) is run in front of the binary.
RunResult RunBinary(const std::string& workDir, const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix = {});

// Runs program with the given argv words (argv[0] first) in workDir, looking
// program up on PATH when searchPath; the one runner behind RunBinary and
// the runners of the other programs.
RunResult RunCommand(const std::string& program, const std::vector<std::string>& argvWords,
                     const std::string& workDir, bool searchPath);

// The text of a two-panel distribution file from its 100 (fraction,
// cumulative) columns; the edges 0.00 to 0.99 are written out.
std::string TwoPanelDistributionText(const std::vector<std::pair<std::string, std::string> >& columns);

// The text of a pairwise distribution file: kind "last" (every record in
// the last bin), "untagged" (every record with r2 0, in no bin) or "none"
// (no record: every share 0/0).
std::string BatchDistributionText(const std::string& kind);

// Full path of a file below tests/data in the source tree.
std::string TestDataPath(const std::string& relative);
// Contents of a whole file.
std::string ReadWholeFile(const std::string& path);
