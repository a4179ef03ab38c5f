// Taking the bytes of an input file once: mapping or reading to the end, the
// refusal of bytes that are not text, and the bus-error guard of mapped views.
#include "SnpData/bytes/InputBytes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "SnpData/bytes/CompressedInput.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace input {

namespace {

// Bytes asked for at a time from a stream.
const std::size_t READ_BYTES = std::size_t(1) << 20;

// The mapped views that the bus-error handler may mend. A slot holds the
// start, the size and the flag of one view; 0 marks a free slot. The handler
// reads the slots without a lock, so each is written in an order that never
// shows it a view that is not fully there.
const int VIEW_SLOTS = 64;
struct ViewSlot {
  std::atomic<const char*> begin{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<std::atomic<bool>*> faulted{nullptr};
};
ViewSlot g_views[VIEW_SLOTS];
struct sigaction g_previousBusAction;

long long ModifiedNs(const struct stat& status) {
  return static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
}

// A fault at an address inside a registered view: the page is replaced by a
// page of zeros, the view is flagged, and the reading goes on to the checks
// that then fail. Any other fault goes to the handler there was before.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const char* address = static_cast<const char*>(info->si_addr);
  for (ViewSlot& slot : g_views) {
    const char* begin = slot.begin.load(std::memory_order_acquire);
    if (begin == nullptr) continue;
    const std::size_t size = slot.size.load(std::memory_order_acquire);
    if (address < begin || address >= begin + size) continue;
    std::atomic<bool>* faulted = slot.faulted.load(std::memory_order_acquire);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t pageStart = reinterpret_cast<std::uintptr_t>(address) / page * page;
    void* mended = ::mmap(reinterpret_cast<void*>(pageStart), page, PROT_READ,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (mended != MAP_FAILED) {
      if (faulted != nullptr) faulted->store(true);
      return;
    }
    break;
  }
  if (g_previousBusAction.sa_flags & SA_SIGINFO) {
    if (g_previousBusAction.sa_sigaction != nullptr) {
      g_previousBusAction.sa_sigaction(signal, info, context);
      return;
    }
  } else if (g_previousBusAction.sa_handler != SIG_DFL &&
             g_previousBusAction.sa_handler != SIG_IGN) {
    g_previousBusAction.sa_handler(signal);
    return;
  }
  // The default action: the fault repeats on return and ends the process.
  ::signal(SIGBUS, SIG_DFL);
}

void InstallBusErrorGuard() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previousBusAction);
  });
}

int RegisterView(const char* begin, std::size_t size, std::atomic<bool>* faulted) {
  static std::mutex registering;
  std::lock_guard<std::mutex> lock(registering);
  for (int s = 0; s < VIEW_SLOTS; ++s) {
    if (g_views[s].begin.load() != nullptr) continue;
    g_views[s].faulted.store(faulted, std::memory_order_release);
    g_views[s].size.store(size, std::memory_order_release);
    g_views[s].begin.store(begin, std::memory_order_release);
    return s;
  }
  return -1;
}

void UnregisterView(int slot) {
  if (slot < 0) return;
  g_views[slot].begin.store(nullptr, std::memory_order_release);
  g_views[slot].size.store(0, std::memory_order_release);
  g_views[slot].faulted.store(nullptr, std::memory_order_release);
}

std::string SystemReason(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

}  // namespace

std::function<void(const std::string&)>& CFileBytes::AfterMapHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

CFileBytes::CFileBytes(const std::string& path, const CFileFailures& failures)
    : path_(path), failures_(failures) {
  Open(true);
}

CFileBytes::CFileBytes(const std::string& path, const CFileFailures& failures, std::nothrow_t)
    : path_(path), failures_(failures) {
  Open(false);
}

void CFileBytes::Open(bool failWhenUnopenable) {
  const std::string& path = path_;
  const auto unopenable = [&](int error) {
    if (failWhenUnopenable)
      throw CFailure(WithLine(failures_.openFailure, SystemReason(path, error)));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unopenable(errno);
  struct stat status;
  const bool statted = ::fstat(fd, &status) == 0;
  if (!statted || S_ISDIR(status.st_mode)) {
    const int error = statted ? EISDIR : errno;
    ::close(fd);
    return unopenable(error);
  }
  open_ = true;
  if (S_ISREG(status.st_mode)) {
    fd_ = fd;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    mappedSize_ = status.st_size;
    modifiedNs_ = ModifiedNs(status);
    if (status.st_size > 0) Map(fd, static_cast<std::size_t>(status.st_size));
  } else {
    try {
      ReadAll(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  if (IsGzip(data_, size_)) TakeDecompressed();
}

CFileBytes::~CFileBytes() {
  UnregisterView(slot_);
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
  if (fd_ >= 0) ::close(fd_);
}

void CFileBytes::Map(int fd, std::size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    // A file that cannot be mapped (some special file systems) is read.
    ReadAll(fd);
    return;
  }
  InstallBusErrorGuard();
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  mapping_ = mapped;
  data_ = static_cast<const char*>(mapped);
  size_ = size;
  slot_ = RegisterView(data_, size_, &faulted_);
  if (AfterMapHook()) AfterMapHook()(path_);
}

// The bytes of a compressed file are replaced by what they decompress to;
// its mapping, if any, is given back. A mapped file that changes while it is
// decompressed fails naming it.
void CFileBytes::TakeDecompressed() {
  std::vector<char> text;
  try {
    text = Decompress(data_, size_, path_, failures_.formatFailure);
  } catch (...) {
    ThrowIfChanged();
    throw;
  }
  ThrowIfChanged();
  UnregisterView(slot_);
  slot_ = -1;
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
  mapping_ = nullptr;
  held_.swap(text);
  data_ = held_.data();
  size_ = held_.size();
  released_ = 0;
}

void CFileBytes::ReadAll(int fd) {
  held_.clear();
  std::size_t filled = 0;
  // Text is checked for NUL bytes as it arrives; a compressed stream, known
  // by its first two bytes, when it is decompressed.
  std::size_t checked = 0;
  bool compressed = false;
  const auto check = [&](bool atEnd) {
    if (checked == 0 && filled < 2 && !atEnd) return;
    if (checked == 0) compressed = IsGzip(held_.data(), filled);
    if (compressed) return;
    const void* nul = std::memchr(held_.data() + checked, 0, filled - checked);
    checked = filled;
    if (nul != nullptr) {
      data_ = held_.data();
      size_ = filled;
      FailNulAt(static_cast<const char*>(nul));
    }
  };
  for (;;) {
    if (held_.size() - filled < READ_BYTES)
      held_.resize(std::max(held_.size() * 2, filled + READ_BYTES));
    const ssize_t got = ::read(fd, held_.data() + filled, held_.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CFailure(WithLine(failures_.openFailure, SystemReason(path_, errno)));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    check(false);
  }
  check(true);
  held_.resize(filled);
  held_.shrink_to_fit();
  data_ = held_.data();
  size_ = filled;
}

void CFileBytes::ReleaseBefore(const char* position) const {
  if (mapping_ == nullptr) return;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t passed = static_cast<std::size_t>(position - data_) / page * page;
  if (passed > released_) {
    ::madvise(const_cast<char*>(data_) + released_, passed - released_, MADV_DONTNEED);
    released_ = passed;
  }
}

void CFileBytes::RefuseNulBytes() const {
  const void* nul = size_ == 0 ? nullptr : std::memchr(data_, 0, size_);
  if (nul != nullptr) FailNulAt(static_cast<const char*>(nul));
}

void CFileBytes::FailAt(const std::string& message, const char* position,
                        const std::string& detail) const {
  // A failure that the file's change under the reading caused names that.
  ThrowIfChanged();
  std::string line = FileLine(path_, LineNumberAt(data_, position));
  if (!detail.empty()) line += ": " + detail;
  throw CFailure(WithLine(message, line));
}

void CFileBytes::FailNulAt(const char* position) const {
  // The first NUL byte of the file is named, wherever this one was found.
  const void* first = std::memchr(data_, 0, static_cast<std::size_t>(position - data_));
  if (first != nullptr) position = static_cast<const char*>(first);
  FailAt(failures_.formatFailure, position, "a NUL byte; this is not a text file");
}

bool CFileBytes::Changed() const {
  if (faulted_.load()) return true;
  if (fd_ < 0) return false;
  struct stat status;
  if (::fstat(fd_, &status) != 0) return true;
  return status.st_size != mappedSize_ || ModifiedNs(status) != modifiedNs_;
}

void CFileBytes::ThrowIfChanged() const {
  if (Changed()) throw CFailure(path_ + ": the file changed while being read");
}

std::string WithLine(const std::string& text, const std::string& line) {
  if (text.empty() || text.back() == '\n') return text + line;
  return text + "\n" + line;
}

std::size_t LineNumberAt(const char* begin, const char* position) {
  std::size_t line = 1;
  for (const char* p = begin; p < position; ++p) {
    if (*p == '\n') {
      ++line;
    } else if (*p == '\r') {
      if (p + 1 < position && p[1] == '\n') ++p;
      ++line;
    }
  }
  return line;
}

CByteStreamBuf::CByteStreamBuf(const char* begin, const char* end) {
  char* first = const_cast<char*>(begin);
  setg(first, first, const_cast<char*>(end));
}

CByteStreamBuf::pos_type CByteStreamBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                 std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  char* target = direction == std::ios_base::beg   ? eback() + offset
                 : direction == std::ios_base::cur ? gptr() + offset
                                                   : egptr() + offset;
  if (target < eback() || target > egptr()) return pos_type(off_type(-1));
  setg(eback(), target, egptr());
  return pos_type(off_type(target - eback()));
}

CByteStreamBuf::pos_type CByteStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

CByteStream::CByteStream(const CFileBytes& file) : CByteStream(file.Begin(), file.End()) {}

CByteStream::CByteStream(const char* begin, const char* end)
    : std::istream(nullptr), buffer_(begin, end) {
  rdbuf(&buffer_);
}

}  // namespace input
}  // namespace orvsnp
