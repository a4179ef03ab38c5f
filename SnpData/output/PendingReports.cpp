#include "SnpData/output/PendingReports.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "SnpData/cpu/TestHooks.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const char* const TEMPORARY_SUFFIX = ".tagreach-part";
// Room for the temporary files a run holds at once.
const std::size_t MAX_PENDING = 4096;
// Descriptors a run needs besides those of its claims.
const rlim_t SPARE_DESCRIPTORS = 64;
// Reports claimed before the run reads anything: the first ones of a long
// list (a genome-wide pairwise run) are enough for two runs of one list to
// meet at once; the others are claimed when they are written.
const std::size_t MAX_CLAIMED_AHEAD = 256;

// The temporary files the signal handler removes. A slot holds a name from
// temporaryNames or nullptr; the names are never freed, so the handler,
// which may run on any thread, never reads a freed one.
std::atomic<const char*> pendingNames[MAX_PENDING];

struct Claim {
  std::string target;  // the file renamed over
  std::string temporary;
  int lockFile = -1;
  std::size_t slot = MAX_PENDING;
};

std::mutex claimsMutex;
std::map<std::string, Claim> claims;  // by the report path as the run names it
std::vector<std::unique_ptr<char[]>> temporaryNames;
std::vector<std::string> notedInputs;

extern "C" void RemovePendingAndReraise(int signalNumber) {
  const int savedErrno = errno;
  for (std::atomic<const char*>& slot : pendingNames) {
    const char* name = slot.load();
    if (name != nullptr) unlink(name);
  }
  // The handler was reset to the default action on entry: the signal, held
  // back while the handler runs, ends the process as soon as it returns.
  raise(signalNumber);
  errno = savedErrno;
}

std::size_t TakeSlot(const std::string& temporary) {
  std::unique_ptr<char[]> name(new char[temporary.size() + 1]);
  std::memcpy(name.get(), temporary.c_str(), temporary.size() + 1);
  for (std::size_t slot = 0; slot < MAX_PENDING; ++slot) {
    const char* expected = nullptr;
    if (pendingNames[slot].compare_exchange_strong(expected, name.get())) {
      temporaryNames.push_back(std::move(name));
      return slot;
    }
  }
  throw CFailure("Too many reports written at once");
}

void ReleaseSlot(std::size_t slot) {
  if (slot < MAX_PENDING) pendingNames[slot].store(nullptr);
}

// Where a report's text goes: false when it is written in place.
bool TargetOf(const std::string& path, std::string& target) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) {
    target = path;
    return true;
  }
  struct stat file;
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  if (!S_ISLNK(link.st_mode)) {
    target = path;
    return true;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return false;
  target = resolved;
  return true;
}

std::string TemporaryOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return directory + "." + name + TEMPORARY_SUFFIX;
}

enum class ClaimResult { Claimed, InPlace, CannotCreate, Busy };

// Creates and locks the temporary file of path. Called with claimsMutex held.
ClaimResult TryClaim(const std::string& path, Claim& claim) {
  if (!TargetOf(path, claim.target)) return ClaimResult::InPlace;
  claim.temporary = TemporaryOf(claim.target);
  const CCleanupSignalsHeld held;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int file = open(claim.temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return ClaimResult::CannotCreate;
    if (flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(file);
      return ClaimResult::Busy;
    }
    // The holder before may have renamed or removed the file between the
    // open and the lock: the lock counts only on the file still at the name.
    struct stat opened, named;
    if (fstat(file, &opened) != 0 || stat(claim.temporary.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      close(file);
      continue;
    }
    // What a run killed outright left behind.
    if (ftruncate(file, 0) != 0) {
      close(file);
      return ClaimResult::CannotCreate;
    }
    claim.lockFile = file;
    claim.slot = TakeSlot(claim.temporary);
    return ClaimResult::Claimed;
  }
  return ClaimResult::CannotCreate;
}

// Removes the temporary file and releases the claim. Called with
// claimsMutex held.
void Discard(Claim& claim) {
  const CCleanupSignalsHeld held;
  unlink(claim.temporary.c_str());
  ReleaseSlot(claim.slot);
  close(claim.lockFile);
  claim.lockFile = -1;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void AllowDescriptors(std::size_t needed) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(needed) + SPARE_DESCRIPTORS;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

std::string ReportBusyMessage(const std::string& path) {
  return "Report file :" + path + " is being written by another tagreach run";
}

std::string ReportIsInputMessage(const std::string& report, const std::string& input) {
  return "Report file :" + report + " is the input file " + input;
}

void InstallReportCleanup() {
  for (int signalNumber : CLEANUP_SIGNALS) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction cleanup;
    std::memset(&cleanup, 0, sizeof cleanup);
    cleanup.sa_handler = RemovePendingAndReraise;
    sigemptyset(&cleanup.sa_mask);
    for (int other : CLEANUP_SIGNALS) sigaddset(&cleanup.sa_mask, other);
    cleanup.sa_flags = SA_RESETHAND;
    sigaction(signalNumber, &cleanup, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

void NoteRunInput(const std::string& path) {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  notedInputs.push_back(path);
}

void ClaimReports(const std::vector<std::string>& reports, const std::vector<std::string>& inputs) {
  std::vector<std::string> allInputs = inputs;
  {
    const std::lock_guard<std::mutex> lock(claimsMutex);
    allInputs.insert(allInputs.end(), notedInputs.begin(), notedInputs.end());
  }
  for (const std::string& report : reports)
    for (const std::string& input : allInputs)
      if (SameFile(report, input)) throw CFailure(ReportIsInputMessage(report, input));

  AllowDescriptors(std::min(reports.size(), MAX_CLAIMED_AHEAD));
  const std::lock_guard<std::mutex> lock(claimsMutex);
  std::size_t claimed = 0;
  for (const std::string& report : reports) {
    if (claims.count(report) != 0) continue;
    if (claimed++ == MAX_CLAIMED_AHEAD) break;
    Claim claim;
    switch (TryClaim(report, claim)) {
      case ClaimResult::Claimed: claims[report] = claim; break;
      case ClaimResult::Busy: throw CFailure(ReportBusyMessage(report));
      case ClaimResult::InPlace:
      case ClaimResult::CannotCreate: break;  // fails, if at all, when it is written
    }
  }
}

void DiscardPendingReports() {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  for (auto& entry : claims) Discard(entry.second);
  claims.clear();
}

CPendingReport::CPendingReport(const std::string& path) : path_(path) {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  auto found = claims.find(path);
  if (found == claims.end()) {
    Claim claim;
    switch (TryClaim(path, claim)) {
      case ClaimResult::Claimed: found = claims.emplace(path, claim).first; break;
      case ClaimResult::InPlace:
        inPlace_ = true;
        writePath_ = path;
        return;
      case ClaimResult::Busy: throw CFailure(ReportBusyMessage(path));
      case ClaimResult::CannotCreate:
        // A directory closed to new files may still hold a report open to
        // writing: it is written in place, as it always was.
        if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) == 0) {
          inPlace_ = true;
          writePath_ = path;
          return;
        }
        throw CFailure(ReportFailureMessage(path));
    }
  }
  writePath_ = found->second.temporary;
}

CPendingReport::~CPendingReport() {
  if (inPlace_ || done_) return;
  const std::lock_guard<std::mutex> lock(claimsMutex);
  const auto found = claims.find(path_);
  if (found == claims.end()) return;
  Discard(found->second);
  claims.erase(found);
}

void CPendingReport::Commit() {
  if (inPlace_ || done_) return;
  StopBeforeCommitForTests(path_);
  const std::lock_guard<std::mutex> lock(claimsMutex);
  const auto found = claims.find(path_);
  Require(found != claims.end(), "a pending report has its claim");
  Claim& claim = found->second;
  done_ = true;
  const bool renamed = rename(claim.temporary.c_str(), claim.target.c_str()) == 0;
  if (!renamed) unlink(claim.temporary.c_str());
  {
    const CCleanupSignalsHeld held;
    ReleaseSlot(claim.slot);
    close(claim.lockFile);
  }
  claims.erase(found);
  if (!renamed) throw CFailure(ReportFailureMessage(path_));
}

void StopBeforeCommitForTests(const std::string& path) {
  const char* const stopBefore = ReportToStopBefore();
  // Held signals would only come after the reports are in place.
  if (stopBefore == nullptr || CleanupSignalsHeldHere()) return;
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == stopBefore) raise(SIGSTOP);
}

}  // namespace orvsnp
