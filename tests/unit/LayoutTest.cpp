// The layout of the sources, read from the tree: includes run one way, from
// higher layers to lower ones, and never in a circle.
// - SnpData/SnpData.h, the design's one header, includes nothing of the
//   library; SnpData/RunSupport.h gathers on top of it what the programs
//   need beside it. They are the only files at the top of SnpData/.
// - The module folders of SnpData/ are layers: a file includes its own
//   folder, SnpData.h and folders of lower layers only.
// - The programs (tagreach/, convert/, pool/) include of the library
//   SnpData.h and RunSupport.h only, and nothing of another program's folder.
// - tagreach/multimarker/ (the estimators and the scan) lies beneath the run
//   control of tagreach/: it includes its own folder and the library only.
// - The test hooks of the environment are read in SnpData/cpu/TestHooks.cpp.
// - No file reaches itself through its includes. (Calls follow includes:
//   the library, which includes nothing of the programs, cannot call back
//   into them.)
// Files that break a rule are named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const PUBLIC_HEADER = "SnpData/SnpData.h";
const char* const RUN_SUPPORT = "SnpData/RunSupport.h";

// The layers of SnpData/, lowest first: a folder may include folders of a
// lower rank, never of its own rank or above.
const std::map<std::string, int> LIBRARY_LAYERS = {
    {"cpu", 0},                                                                  // workers, CPU features
    {"records", 1}, {"bytes", 1}, {"output", 1}, {"pedigree", 1}, {"ld", 1},  // beside each other
    {"readers", 2}, {"search", 2},                                               // on top of them
};
const char* const PROGRAMS[] = {"tagreach", "convert", "pool"};

bool IsSource(const fs::path& p) {
  return p.extension() == ".cpp" || p.extension() == ".h";
}

struct CInclude {
  std::string file;  // relative to the source tree
  int line;
  std::string target;  // as written, relative to the source tree
};

// Every quoted include of the project's own files (paths from the root of
// the tree) under the folders.
std::vector<CInclude> ProjectIncludes(const std::vector<std::string>& folders) {
  const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  const fs::path root(TAGREACH_SOURCE_DIR);
  std::vector<CInclude> found;
  for (const std::string& folder : folders) {
    if (!fs::is_directory(root / folder)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      std::ifstream in(entry.path());
      std::string text;
      std::smatch match;
      for (int number = 1; std::getline(in, text); ++number)
        if (std::regex_search(text, match, include) && fs::exists(root / match[1].str()))
          found.push_back({entry.path().lexically_relative(root).string(), number, match[1].str()});
    }
  }
  return found;
}

std::vector<std::string> SourceFolders() {
  std::vector<std::string> folders = {"SnpData"};
  for (const char* program : PROGRAMS) folders.push_back(program);
  return folders;
}

std::string Where(const CInclude& include) {
  return include.file + ":" + std::to_string(include.line) + ": " + include.target;
}

// The first path component, and the second (the module of SnpData/, "" for
// a file at its top).
std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }
std::string LibraryModule(const std::string& path) {
  const size_t first = path.find('/');
  const size_t second = path.find('/', first + 1);
  return second == std::string::npos ? "" : path.substr(first + 1, second - first - 1);
}

TEST(Layout, SnpDataTopHoldsOnlyTheTwoHeaders) {
  const fs::path top = fs::path(TAGREACH_SOURCE_DIR) / "SnpData";
  std::vector<std::string> loose;
  for (const fs::directory_entry& entry : fs::directory_iterator(top)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && IsSource(entry.path()) && name != "SnpData.h" && name != "RunSupport.h")
      loose.push_back(name);
  }
  EXPECT_TRUE(loose.empty()) << "files at the top of SnpData/ (place them in a module folder): "
                             << ::testing::PrintToString(loose);
}

TEST(Layout, ThePublicHeaderIncludesNothingOfTheLibrary) {
  std::vector<std::string> found;
  for (const CInclude& include : ProjectIncludes({"SnpData"}))
    if (include.file == PUBLIC_HEADER) found.push_back(Where(include));
  EXPECT_TRUE(found.empty()) << "SnpData/SnpData.h includes (include them where they are used, or "
                                "in SnpData/RunSupport.h for the programs):\n"
                             << ::testing::PrintToString(found);
}

TEST(Layout, LibraryLayersIncludeOnlyLowerLayers) {
  std::vector<std::string> found;
  for (const CInclude& include : ProjectIncludes({"SnpData"})) {
    if (include.target == PUBLIC_HEADER || include.file == RUN_SUPPORT) continue;
    if (TopFolder(include.target) != "SnpData" || include.target == RUN_SUPPORT) {
      found.push_back(Where(include) + " (outside the library's layers)");
      continue;
    }
    const std::string from = LibraryModule(include.file), to = LibraryModule(include.target);
    if (from == to) continue;
    const auto fromLayer = LIBRARY_LAYERS.find(from), toLayer = LIBRARY_LAYERS.find(to);
    if (fromLayer == LIBRARY_LAYERS.end() || toLayer == LIBRARY_LAYERS.end())
      found.push_back(Where(include) + " (a module without a layer: add it to LIBRARY_LAYERS)");
    else if (toLayer->second >= fromLayer->second)
      found.push_back(Where(include) + " (" + from + " may not include " + to + ")");
  }
  EXPECT_TRUE(found.empty()) << "includes against the layer order:\n" << ::testing::PrintToString(found);
}

TEST(Layout, ProgramsIncludeTheTwoHeadersOfTheLibraryAndTheirOwnFolder) {
  std::vector<std::string> found;
  std::vector<std::string> programs(std::begin(PROGRAMS), std::end(PROGRAMS));
  for (const CInclude& include : ProjectIncludes(programs)) {
    const std::string from = TopFolder(include.file), to = TopFolder(include.target);
    if (to == from || include.target == PUBLIC_HEADER || include.target == RUN_SUPPORT) continue;
    found.push_back(Where(include) + (to == "SnpData" ? " (an internal header of the library)"
                                                      : " (another program's folder)"));
  }
  EXPECT_TRUE(found.empty()) << "includes the programs may not make:\n" << ::testing::PrintToString(found);
}

TEST(Layout, MultiMarkerEstimatorsIncludeNothingOfTheRunControl) {
  std::vector<std::string> found;
  for (const CInclude& include : ProjectIncludes({"tagreach/multimarker"}))
    if (TopFolder(include.target) == "tagreach" && include.target.rfind("tagreach/multimarker/", 0) != 0)
      found.push_back(Where(include));
  EXPECT_TRUE(found.empty()) << "tagreach/multimarker/ includes the run control above it:\n"
                             << ::testing::PrintToString(found);
}

// The environment hooks of the tests are read in one place.
TEST(Layout, TestHooksAreReadInTheirOneHeader) {
  const std::regex hook(R"re(getenv\s*\(\s*"TAGREACH_TEST_)re");
  const fs::path root(TAGREACH_SOURCE_DIR);
  std::vector<std::string> found;
  for (const std::string& folder : SourceFolders())
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
      const std::string file = entry.path().lexically_relative(root).string();
      if (file == "SnpData/cpu/TestHooks.cpp") continue;
      std::ifstream in(entry.path());
      std::string text;
      for (int number = 1; std::getline(in, text); ++number)
        if (std::regex_search(text, hook)) found.push_back(file + ":" + std::to_string(number));
    }
  EXPECT_TRUE(found.empty()) << "test hooks read outside SnpData/cpu/TestHooks.h: "
                             << ::testing::PrintToString(found);
}

// Depth-first walk: a file met again while it is being walked closes a circle.
bool FindCircle(const std::string& file, const std::map<std::string, std::set<std::string>>& includes,
                std::map<std::string, int>& state, std::vector<std::string>& path) {
  state[file] = 1;
  path.push_back(file);
  const auto next = includes.find(file);
  if (next != includes.end())
    for (const std::string& target : next->second) {
      if (state[target] == 1) {
        path.push_back(target);
        return true;
      }
      if (state[target] == 0 && FindCircle(target, includes, state, path)) return true;
    }
  path.pop_back();
  state[file] = 2;
  return false;
}

TEST(Layout, NoFileReachesItselfThroughItsIncludes) {
  std::map<std::string, std::set<std::string>> includes;
  for (const CInclude& include : ProjectIncludes(SourceFolders()))
    includes[include.file].insert(include.target);
  std::map<std::string, int> state;
  std::vector<std::string> circle;
  for (const auto& file : includes)
    if (state[file.first] == 0 && FindCircle(file.first, includes, state, circle)) break;
  EXPECT_TRUE(circle.empty()) << "a circle of includes: " << ::testing::PrintToString(circle);
}

}  // namespace
