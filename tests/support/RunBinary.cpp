/*
 * Gives end-to-end tests a scratch directory, the expected text of distribution reports and a way
 * to run a program and capture what it does. RunBinary builds the argument words and hands them to
 * RunCommand, which forks, waits for the child and returns its status and both streams.
 * ReadWholeFile serves both the captured streams and ScratchDir::Read, so an unreadable file
 * throws in either case.
 */
#include "RunBinary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// An empty TMPDIR counts as unset. mkdtemp overwrites the X characters in place, hence the
// writable, null-terminated buffer.
ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tagreach-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open also shows here, because the stream is then already in a failed state.
  if (!out) throw std::runtime_error("cannot write " + PathOf(name));
}

std::string ScratchDir::Read(const std::string& name) const { return ReadWholeFile(PathOf(name)); }

bool ScratchDir::Exists(const std::string& name) const {
  struct stat info;
  return stat(PathOf(name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting makes listings comparable between runs.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Needs at least 100 columns, since the index isn't checked; row 7 starts with 0.07.
std::string TwoPanelDistributionText(const std::vector<std::pair<std::string, std::string> >& columns) {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    char edge[8];
    std::snprintf(edge, sizeof edge, "0.%02d", i);
    text += std::string(edge) + "\t" + columns[i].first + "\t" + columns[i].second + "\n";
  }
  return text;
}

std::string TestDataPath(const std::string& relative) {
  return std::string(TAGREACH_SOURCE_DIR) + "/tests/data/" + relative;
}

std::string BatchDistributionText(const std::string& kind) {
  std::string text = "r^2\tPDF\tCDF\t1-CDF\n";
  for (int i = 0; i < 100; ++i) {
    char edge[8];
    std::snprintf(edge, sizeof edge, "0.%02d", i);
    // With "last", rows 0.00 to 0.98 hold zero shares and 0.99 holds them all; "untagged" keeps
    // 0.99 at zero too.
    std::string cells;
    if (kind == "none")
      cells = "-nan\t-nan\t-nan";
    else if (kind == "untagged" || i < 99)
      cells = "0.0000\t0.0000\t1.0000";
    else
      cells = "1.0000\t1.0000\t0.0000";
    text += std::string(edge) + "\t" + cells + "\n";
  }
  return text;
}

RunResult RunCommand(const std::string& program, const std::vector<std::string>& argvWords,
                     const std::string& workDir, bool searchPath) {
  // Files rather than pipes let the child fill both streams without blocking on a reader.
  char outName[] = "/tmp/tagreach-out-XXXXXX";
  char errName[] = "/tmp/tagreach-err-XXXXXX";
  int outFd = mkstemp(outName);
  int errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");

  // argv points into these strings, so the copy must live until exec.
  std::vector<std::string> words = argvWords;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Setup failures leave through _exit so that the child doesn't flush stdio buffers inherited
    // from the parent. 126 means the directory change failed, 127 that exec failed.
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (searchPath)
      execvp(program.c_str(), argv.data());
    else
      execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(outFd);
  close(errFd);

  RunResult result;
  // A child killed by signal 9 yields 137.
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  result.out = ReadWholeFile(outName);
  result.err = ReadWholeFile(errName);
  unlink(outName);
  unlink(errName);
  return result;
}

RunResult RunBinary(const std::string& workDir, const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix) {
  // The program sees "tagreach" as argv[0] when it is run directly.
  std::vector<std::string> words = prefix;
  // With prefix taskset -c 0 and argument run.par, the words become taskset, -c, 0, the binary's
  // path, run.par, and taskset is looked up on PATH.
  words.push_back(prefix.empty() ? "tagreach" : TAGREACH_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  if (prefix.empty()) return RunCommand(TAGREACH_BINARY, words, workDir, false);
  return RunCommand(prefix[0], words, workDir, true);
}
