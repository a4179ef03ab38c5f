// The checks made before a run reads its first panel: every input can be
// read and every report folder written, so that a run does not compare
// panels for hours and then fail on a file it could have looked at first.
// Inputs may be FIFOs or pipes that can be read only once: they are looked
// at with stat and access, never opened. Each input, report and folder is
// looked at once, so that a run of many thousand pairs starts at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"

namespace {

enum class InputKind { Ped, Info };

struct Input {
  std::string path;
  InputKind kind;  // which open failure the reader would raise
};

// Why path cannot be read, or empty when it can.
std::string UnreadableReason(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::strerror(errno);
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return std::string();
}

// The folder a report goes into: the path up to its last '/'.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string UnwritableFolderReason(const std::string& folder) {
  struct stat status;
  if (::stat(folder.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return std::string();
}

// Why nothing can be written at path, or empty. What is not there is made;
// a regular file is replaced; a device (/dev/null, a terminal) or a FIFO is
// written into. A directory, a socket or a disk (a block device) refuses.
std::string UnwritableReportReason(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::string();
  if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
  if (S_ISSOCK(status.st_mode)) return "a socket, not a file";
  if (S_ISBLK(status.st_mode)) return "a block device (a disk), not a file";
  return std::string();
}

// Fails on the first input that cannot be read, in the order the run opens
// them, with the reader's own message and the system's reason; then on the
// first report whose folder cannot be written or that is no file.
void CheckRunFiles(const std::vector<Input>& inputs, const std::vector<std::string>& reports) {
  for (const Input& input : inputs) {
    const std::string reason = UnreadableReason(input.path);
    if (reason.empty()) continue;
    const std::string message = input.kind == InputKind::Ped
                                    ? orvsnp::reader::PedOpenFailure(input.path)
                                    : orvsnp::reader::InfoOpenFailure(input.path);
    throw orvsnp::CFailure(message + "\n" + input.path + ": " + reason);
  }
  std::unordered_set<std::string> writableFolders;
  for (const std::string& report : reports) {
    const std::string folder = FolderOf(report);
    if (writableFolders.count(folder) == 0) {
      const std::string reason = UnwritableFolderReason(folder);
      if (!reason.empty())
        throw orvsnp::CFailure(orvsnp::ReportFailureMessage(report) + "\n" + folder + ": " + reason);
      writableFolders.insert(folder);
    }
    const std::string reason = UnwritableReportReason(report);
    if (!reason.empty())
      throw orvsnp::CFailure(orvsnp::ReportFailureMessage(report) + "\n" + report + ": " + reason);
  }
}

}  // namespace

void CheckTwoPanelRunFiles(const orvsnp::opt& options) {
  CheckRunFiles({{options.info1, InputKind::Info},
                 {options.pedFile1, InputKind::Ped},
                 {options.info2, InputKind::Info},
                 {options.pedFile2, InputKind::Ped}},
                {TwoPanelPairTableName(options), TwoPanelDistributionName(options)});
}

void CheckPairwiseRunFiles(const PanelFilePairs& vped, const PanelFilePairs& vinfo,
                           const std::vector<std::string>& vname, const orvsnp::opt2& options) {
  std::vector<Input> inputs;
  for (std::size_t i = 0; i < vped.size() && i < vinfo.size(); ++i) {
    inputs.push_back({vinfo[i].first, InputKind::Info});
    inputs.push_back({vped[i].first, InputKind::Ped});
    inputs.push_back({vinfo[i].second, InputKind::Info});
    inputs.push_back({vped[i].second, InputKind::Ped});
  }
  CheckRunFiles(inputs, PairwiseReportNames(vname, options));
}

// An unknown format reads no file: the run fails on the format as it is.
void CheckMultiMarkerRunFiles(const orvsnp::Hopt& options) {
  if (options.format != "Broad" && options.format != "Oxford") return;
  CheckRunFiles({{options.infoFile, InputKind::Info}, {options.hapsFile, InputKind::Ped}},
                {options.ResultFileBase});
}
