/*
 * Runs other programs through RunCommand by explicit path, without a PATH search, and separately
 * checks whether a command can be found on PATH.
 */
#include "RunProgram.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

RunResult RunProgram(const std::string& path, const std::string& shownName,
                     const std::string& workDir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {shownName};
  words.insert(words.end(), args.begin(), args.end());
  return RunCommand(path, words, workDir, false);
}

bool OnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry, as in /usr/bin::/bin, means the current directory.
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + command).c_str(), X_OK) == 0) return true;
  }
  return false;
}
