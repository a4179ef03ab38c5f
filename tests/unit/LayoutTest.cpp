// The layout of the library: SnpData/SnpData.h is its one public header and
// the only file at the top of SnpData/; the programs (tagreach/, convert/,
// tools/) include nothing else from SnpData/. Files that break the rule are
// named. The check reads the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool IsSource(const fs::path& p) {
  return p.extension() == ".cpp" || p.extension() == ".h";
}

TEST(Layout, SnpDataTopHoldsOnlyThePublicHeader) {
  const fs::path top = fs::path(TAGREACH_SOURCE_DIR) / "SnpData";
  std::vector<std::string> loose;
  for (const fs::directory_entry& entry : fs::directory_iterator(top))
    if (entry.is_regular_file() && IsSource(entry.path()) && entry.path().filename() != "SnpData.h")
      loose.push_back(entry.path().filename().string());
  EXPECT_TRUE(loose.empty()) << "files at the top of SnpData/ (place them in a module folder): "
                             << ::testing::PrintToString(loose);
}

TEST(Layout, ProgramsIncludeOnlyThePublicHeaderOfTheLibrary) {
  const std::regex internal(R"(^\s*#\s*include\s+"SnpData/(?!SnpData\.h")[^"]*")");
  std::vector<std::string> found;
  for (const char* folder : {"tagreach", "convert", "tools"}) {
    const fs::path dir = fs::path(TAGREACH_SOURCE_DIR) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number)
        if (std::regex_search(line, internal))
          found.push_back(std::string(folder) + "/" +
                          entry.path().lexically_relative(dir).string() + ":" +
                          std::to_string(number) + ": " + line);
    }
  }
  EXPECT_TRUE(found.empty()) << "internal SnpData headers included outside the library (expose "
                                "them at the end of SnpData/SnpData.h):\n"
                             << ::testing::PrintToString(found);
}

}  // namespace
