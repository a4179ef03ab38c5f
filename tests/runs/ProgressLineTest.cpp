// On a terminal the long phases show a progress line on standard error,
// cleared when the phase ends; the end-to-end tests show that nothing is
// written when standard error is not a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RunBinary.h"

namespace {

// Runs a command line in a pseudo-terminal with script(1) and returns what
// the terminal received, or "" when script is not there.
std::string RunOnTerminal(const std::string& dir, const std::string& commandLine) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) return "";
  const std::string shell = "cd '" + dir + "' && script -qec '" + commandLine + "' /dev/null";
  std::FILE* pipe = popen(shell.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

TEST(ProgressLine, ShowsAndClearsTheLineOnATerminal) {
  ScratchDir dir;
  std::string info, ped;
  for (int k = 0; k < 40; ++k) info += "s" + std::to_string(k) + " " + std::to_string(1000 * k) + "\n";
  for (int s = 0; s < 6; ++s) {
    ped += "F" + std::to_string(s) + " I 0 0 1 1";
    for (int k = 0; k < 40; ++k) ped += (s + k) % 3 ? " 1 2" : " 2 2";
    ped += "\n";
  }
  dir.Write("p.info", info);
  dir.Write("p.ped", ped);
  const std::string text = RunOnTerminal(
      dir.Path(), std::string(TAGREACH_BINARY) +
                      " -pedFile1 p.ped -info1 p.info -pedFile2 p.ped -info2 p.info -window 5000");
  if (text.empty()) GTEST_SKIP() << "script(1) is not available";
  EXPECT_NE(text.find("Reading p.ped"), std::string::npos) << text;
  EXPECT_NE(text.find("Comparing SNP pairs: 0/40"), std::string::npos) << text;
  // The last thing on the terminal is the line being cleared.
  EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << text;
  EXPECT_TRUE(dir.Exists("kesh_chr10_maxr2.txt"));
}

}  // namespace
