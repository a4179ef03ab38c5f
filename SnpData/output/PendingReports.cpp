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
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "SnpData/cpu/TestHooks.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const char* const TEMPORARY_SUFFIX = ".tagreach-part";
// Descriptors a run needs besides those of its claims.
const rlim_t SPARE_DESCRIPTORS = 64;
// Reports claimed before the run reads anything: of a long list (a
// genome-wide pairwise run) the first half of these and the last half, which
// are enough for two runs of one list to meet at once, and which hold the
// reports that runs of other lists with the same prefixes share (a total, a
// counts file); the others are claimed when they are written.
const std::size_t MAX_CLAIMED_AHEAD = 256;

// The temporary files the signal handler removes, in blocks chained as more
// are needed. A slot holds a name from temporaryNames or nullptr; neither
// the names nor the blocks are ever freed, so the handler, which may run on
// any thread, never reads a freed one.
const std::size_t SLOTS_PER_BLOCK = 4096;
struct SlotBlock {
  std::atomic<const char*> names[SLOTS_PER_BLOCK] = {};
  std::atomic<SlotBlock*> next{nullptr};
};
SlotBlock firstSlots;

// Where a claim's name is in the slot blocks.
struct SlotRef {
  SlotBlock* block = nullptr;
  std::size_t index = 0;
};

struct Claim {
  std::string target;  // the file renamed over
  std::string temporary;
  int lockFile = -1;
  SlotRef slot;
  bool waiting = false;  // finished, its commit held (CHeldCommits)
};

std::mutex claimsMutex;
std::map<std::string, Claim> claims;  // by the report path as the run names it
std::vector<std::unique_ptr<char[]>> temporaryNames;
std::vector<std::string> notedInputs;
// While commits are held: the finished reports waiting, in the order they
// were finished.
bool holdingCommits = false;
std::deque<std::string> waitingReports;

extern "C" void RemovePendingAndReraise(int signalNumber) {
  const int savedErrno = errno;
  for (SlotBlock* block = &firstSlots; block != nullptr; block = block->next.load())
    for (std::atomic<const char*>& slot : block->names) {
      const char* name = slot.load();
      if (name != nullptr) unlink(name);
    }
  // The handler was reset to the default action on entry: the signal, held
  // back while the handler runs, ends the process as soon as it returns.
  raise(signalNumber);
  errno = savedErrno;
}

// Slots given back, and the first slot never used (in the last block).
std::vector<SlotRef> freeSlots;
SlotRef unusedSlot = {&firstSlots, 0};

// Called with claimsMutex held, so that one thread at a time takes slots and
// adds blocks.
SlotRef TakeSlot(const std::string& temporary) {
  std::unique_ptr<char[]> name(new char[temporary.size() + 1]);
  std::memcpy(name.get(), temporary.c_str(), temporary.size() + 1);
  SlotRef slot;
  if (!freeSlots.empty()) {
    slot = freeSlots.back();
    freeSlots.pop_back();
  } else {
    if (unusedSlot.index == SLOTS_PER_BLOCK) {
      SlotBlock* added = new SlotBlock;
      unusedSlot.block->next.store(added);
      unusedSlot = {added, 0};
    }
    slot = unusedSlot;
    ++unusedSlot.index;
  }
  slot.block->names[slot.index].store(name.get());
  temporaryNames.push_back(std::move(name));
  return slot;
}

// Called with claimsMutex held.
void ReleaseSlot(SlotRef& slot) {
  if (slot.block == nullptr) return;
  slot.block->names[slot.index].store(nullptr);
  freeSlots.push_back(slot);
  slot.block = nullptr;
}

// How many claims may hold their lock files open: the soft limit of open
// files, raised for needed claims when it is lower (up to the hard limit),
// less the descriptors the run needs besides.
std::size_t ClaimRoom(std::size_t needed) {
  static rlim_t allowed = 0;  // known to suffice up to this many
  const rlim_t wanted = static_cast<rlim_t>(needed) + SPARE_DESCRIPTORS;
  if (wanted > allowed) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return needed;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
      // Room for twice as many, so that a long run raises it rarely.
      const rlim_t roomy = 2 * wanted;
      limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > roomy ? roomy
                                                                                : limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return needed;
    }
    allowed = limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<rlim_t>::max() : limit.rlim_cur;
  }
  const rlim_t room = allowed > SPARE_DESCRIPTORS ? allowed - SPARE_DESCRIPTORS : 0;
  return room > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                        : static_cast<std::size_t>(room);
}

// Renames the temporary file of a finished report over it and releases the
// claim (the caller erases it); false when the rename fails, the temporary
// file then removed. Called with claimsMutex held.
bool PutInPlace(Claim& claim) {
  const bool renamed = rename(claim.temporary.c_str(), claim.target.c_str()) == 0;
  if (!renamed) unlink(claim.temporary.c_str());
  const CCleanupSignalsHeld held;
  ReleaseSlot(claim.slot);
  close(claim.lockFile);
  claim.lockFile = -1;
  return renamed;
}

// Puts the report that has waited longest in place now, to free its lock
// file for a new claim: what a run does when the limit of open files cannot
// hold every finished report back until its end. Called with claimsMutex
// held.
void CommitEarliestWaiting() {
  static bool warned = false;
  if (!warned) {
    warned = true;
    Warn("warning: the limit of open files is too low to hold every finished report back until "
         "the run's end; the earliest take their places as the run goes on");
  }
  const std::string path = waitingReports.front();
  waitingReports.pop_front();
  const auto found = claims.find(path);
  if (found == claims.end()) return;
  const bool renamed = PutInPlace(found->second);
  claims.erase(found);
  if (!renamed) throw CFailure(ReportFailureMessage(path));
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
    // Finished reports waiting for the run's end hold their lock files too.
    while (claims.size() + 1 > ClaimRoom(claims.size() + 1) && !waitingReports.empty())
      CommitEarliestWaiting();
    const int file = open(claim.temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0 && (errno == EMFILE || errno == ENFILE))
      throw CFailure(ReportFailureMessage(path) + "\n" + claim.temporary + ": " + std::strerror(errno));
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
    // What a run killed outright left behind. An empty file is left as it is:
    // a truncated one would be put on disk when it is closed.
    if (opened.st_size != 0 && ftruncate(file, 0) != 0) {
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

// A file by device and inode.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};
struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.device) * 1000003u ^
                                           static_cast<unsigned long long>(id.inode));
  }
};

// The first of inputs that report is (the same path, or the same file by
// device and inode), or inputs.size(). Each input is looked at once.
class CInputIndex {
 public:
  explicit CInputIndex(const std::vector<std::string>& inputs) : inputs_(inputs) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      byPath_.emplace(inputs[i], i);
      struct stat status;
      if (stat(inputs[i].c_str(), &status) == 0) byFile_.emplace(FileId{status.st_dev, status.st_ino}, i);
    }
  }
  // The input report would replace, or nullptr.
  const std::string* InputAt(const std::string& report) const {
    std::size_t first = inputs_.size();
    const auto path = byPath_.find(report);
    if (path != byPath_.end()) first = path->second;
    struct stat status;
    if (stat(report.c_str(), &status) == 0) {
      const auto file = byFile_.find(FileId{status.st_dev, status.st_ino});
      if (file != byFile_.end()) first = std::min(first, file->second);
    }
    return first < inputs_.size() ? &inputs_[first] : nullptr;
  }

 private:
  const std::vector<std::string>& inputs_;
  std::unordered_map<std::string, std::size_t> byPath_;
  std::unordered_map<FileId, std::size_t, FileIdHash> byFile_;
};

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
  const CInputIndex index(allInputs);
  for (const std::string& report : reports) {
    const std::string* input = index.InputAt(report);
    if (input != nullptr) throw CFailure(ReportIsInputMessage(report, *input));
  }

  const std::lock_guard<std::mutex> lock(claimsMutex);
  // Under a low limit of open files, half the room is left to the claims
  // made as the reports are written.
  const std::size_t ahead = std::min(MAX_CLAIMED_AHEAD, ClaimRoom(MAX_CLAIMED_AHEAD) / 2);
  const std::size_t half = ahead / 2;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    if (r == half && reports.size() > ahead) r = std::max(r, reports.size() - (ahead - half));
    if (r >= reports.size()) break;
    const std::string& report = reports[r];
    if (claims.count(report) != 0) continue;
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
  waitingReports.clear();
}

CHeldCommits::CHeldCommits() {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  Require(!holdingCommits && waitingReports.empty(), "one CHeldCommits at a time");
  holdingCommits = true;
}

CHeldCommits::~CHeldCommits() {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  holdingCommits = false;
  for (const std::string& path : waitingReports) {
    const auto found = claims.find(path);
    if (found == claims.end()) continue;
    Discard(found->second);
    claims.erase(found);
  }
  waitingReports.clear();
}

void CHeldCommits::Release() {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  holdingCommits = false;
}

void CHeldCommits::CommitWaiting() {
  const std::lock_guard<std::mutex> lock(claimsMutex);
  holdingCommits = false;
  const CCleanupSignalsHeld together;
  std::string failed;
  for (const std::string& path : waitingReports) {
    const auto found = claims.find(path);
    if (found == claims.end()) continue;
    if (!PutInPlace(found->second) && failed.empty()) failed = path;
    claims.erase(found);
  }
  waitingReports.clear();
  if (!failed.empty()) throw CFailure(ReportFailureMessage(failed));
}

namespace {

// With the cleanup signals held, an open of a FIFO that no process reads
// would wait beyond the reach of Ctrl-C. Waits for a reader with the FIFO
// opened without blocking, and returns that open end, so that the reader
// sees a writer until the report's own open; a cleanup signal that comes
// meanwhile (and is not ignored) is let through at once and ends the run:
// every temporary file is removed, the held full tables too, while the
// reports put in place before this one stay. Returns -1 for anything else:
// the report's own open handles it.
int AwaitFifoReader(const std::string& path) {
  struct stat file;
  if (!CleanupSignalsHeldHere() || stat(path.c_str(), &file) != 0 || !S_ISFIFO(file.st_mode))
    return -1;
  sigset_t cleanup;
  sigemptyset(&cleanup);
  for (int signalNumber : CLEANUP_SIGNALS) sigaddset(&cleanup, signalNumber);
  for (;;) {
    const int end = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (end >= 0 || errno != ENXIO) return end;
    sigset_t pending;
    sigpending(&pending);
    for (int signalNumber : CLEANUP_SIGNALS) {
      struct sigaction action;
      if (sigismember(&pending, signalNumber) != 1 ||
          (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN))
        continue;
      pthread_sigmask(SIG_UNBLOCK, &cleanup, nullptr);
      throw CFailure(ReportFailureMessage(path) + "\n" + path +
                     ": a FIFO that no process read before the run was stopped");
    }
    usleep(20000);
  }
}

}  // namespace

CPendingReport::CPendingReport(const std::string& path)
    : path_(path), fifoReader_(AwaitFifoReader(path)) {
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
  Claim& claim = found->second;
  if (claim.waiting) {
    // Written again (a name used twice): what it held waits no longer.
    claim.waiting = false;
    const auto waiting = std::find(waitingReports.begin(), waitingReports.end(), path);
    if (waiting != waitingReports.end()) waitingReports.erase(waiting);
  }
  writePath_ = claim.temporary;
}

CPendingReport::~CPendingReport() {
  if (fifoReader_ >= 0) close(fifoReader_);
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
  if (holdingCommits) {
    claim.waiting = true;
    waitingReports.push_back(path_);
    return;
  }
  const bool renamed = PutInPlace(claim);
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
