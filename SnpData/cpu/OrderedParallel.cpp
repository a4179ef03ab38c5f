#include "SnpData/cpu/OrderedParallel.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "SnpData/SnpData.h"
#include "SnpData/cpu/CleanupSignals.h"
#include "SnpData/cpu/TestHooks.h"

namespace orvsnp {

namespace {

// How far, in chunks per worker, work may run ahead of the chunks taken.
const std::size_t CHUNKS_AHEAD_PER_WORKER = 4;
// The stack of a worker: room for its frames many times over, and a fixed
// size whatever `ulimit -s` says, so that the address space a run reserves
// grows by little more than this per CPU. The sanitizers' frames are larger.
#if defined(__SANITIZE_ADDRESS__)
const std::size_t WORKER_STACK_BYTES = 4 << 20;
#else
const std::size_t WORKER_STACK_BYTES = 256 << 10;
#endif
// Under an address-space limit, what a worker is counted to take: its stack
// and what its chunks hold.
const std::size_t WORKER_ROOM_BYTES = WORKER_STACK_BYTES + (1 << 20);

// The workers that fit under an address-space limit (`ulimit -v`, a
// scheduler's h_vmem): they may take half the room left, the other half
// staying for the calling thread, so that a run that fits on one CPU fits on
// all. Without a limit, all of wanted.
std::size_t WorkersWithinAddressLimit(std::size_t wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return wanted;
  unsigned long pages = 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  if (!read) return wanted;
  const unsigned long long used = static_cast<unsigned long long>(pages) *
                                  static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
  const unsigned long long room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  return std::min<std::size_t>(wanted, static_cast<std::size_t>(room / 2 / WORKER_ROOM_BYTES));
}

extern "C" void* RunWorker(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

// Starts up to count threads running body; returns how many started.
std::size_t StartWorkers(std::size_t count, const std::function<void()>& body,
                         std::vector<pthread_t>& threads) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, WORKER_STACK_BYTES);
  count = ThreadsAllowedForTests(count);
  // Workers start with the cleanup signals blocked, so that their handler
  // runs on the calling thread, which then makes no new temporary file.
  const CCleanupSignalsHeld held;
  for (std::size_t i = 0; i < count; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, RunWorker,
                       const_cast<std::function<void()>*>(&body)) != 0)
      break;
    threads.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
  return threads.size();
}

void RunOneAfterAnother(std::size_t chunkCount, const std::function<void(std::size_t)>& work,
                        const std::function<void(std::size_t)>& take) {
  for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
    work(chunk);
    take(chunk);
  }
}

}  // namespace

unsigned WorkerCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void RunChunksInOrder(std::size_t chunkCount, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& take) {
  const std::size_t workerCount = std::min<std::size_t>(WorkerCount(), chunkCount);
  if (workerCount <= 1) {
    RunOneAfterAnother(chunkCount, work, take);
    return;
  }

  // Workers wait for room ahead of the taken chunks, the calling thread for
  // the chunk it takes next; each side is woken only when it waits for what
  // changed, so that a chunk done or taken costs no wake-up of every thread.
  // The calling thread, which often sets the pace (it writes what the chunks
  // made), wakes one waiting worker once room for several chunks is free,
  // and that worker wakes the next while room is left: a wake-up costs its
  // waker a system call, and this way few of them fall to the calling thread.
  std::mutex mutex;
  std::condition_variable roomChanged;   // workers wait on it
  std::condition_variable chunkDone;     // the calling thread waits on it
  std::vector<char> done(chunkCount, 0);
  std::vector<std::exception_ptr> failure(chunkCount);
  std::size_t nextChunk = 0;     // next chunk a worker starts
  std::size_t takenChunks = 0;   // chunks taken by the calling thread
  std::size_t waitingWorkers = 0;
  bool wakeUnderWay = false;     // a waiting worker was woken and has not woken yet
  bool stopping = false;         // a failure was met: no chunk starts any more
  const std::size_t fitting = WorkersWithinAddressLimit(workerCount);
  std::size_t ahead = fitting * CHUNKS_AHEAD_PER_WORKER;
  // Called with mutex held: the chunks that may start now.
  const auto room = [&] {
    const std::size_t limit = std::min(chunkCount, takenChunks + ahead);
    return limit > nextChunk ? limit - nextChunk : 0;
  };
  // Called with mutex held: wakes a waiting worker when room for at least
  // wanted chunks is free (or for all chunks left) and no wake-up is under
  // way.
  const auto wakeWorkerFor = [&](std::size_t wanted) {
    if (waitingWorkers == 0 || wakeUnderWay) return;
    const std::size_t free = room();
    if (free == 0 || (free < wanted && nextChunk + free < chunkCount)) return;
    wakeUnderWay = true;
    roomChanged.notify_one();
  };

  const std::function<void()> worker = [&]() {
    for (;;) {
      std::size_t chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        const auto mayGoOn = [&] {
          return stopping || nextChunk >= chunkCount || nextChunk < takenChunks + ahead;
        };
        if (!mayGoOn()) {
          ++waitingWorkers;
          do {
            roomChanged.wait(lock);
            wakeUnderWay = false;
          } while (!mayGoOn());
          --waitingWorkers;
        }
        if (stopping || nextChunk >= chunkCount) return;
        chunk = nextChunk++;
        wakeWorkerFor(1);
      }
      std::exception_ptr thrown;
      try {
        work(chunk);
      } catch (...) {
        thrown = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      failure[chunk] = thrown;
      done[chunk] = 1;
      // Chunks after a failed one are never taken: stop starting new ones.
      if (thrown) {
        stopping = true;
        roomChanged.notify_all();
      }
      if (chunk == takenChunks) chunkDone.notify_one();
    }
  };

  // A thread that cannot start or does not fit (an address-space or process
  // limit) means fewer workers, down to the calling thread alone.
  std::vector<pthread_t> threads;
  threads.reserve(workerCount);
  const std::size_t started = StartWorkers(fitting, worker, threads);
  if (started < workerCount) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ahead = started * CHUNKS_AHEAD_PER_WORKER;
    }
    static std::atomic<bool> told(false);
    if (!told.exchange(true)) {
      if (started == 0)
        Warn("No worker thread could start; going on with the calling thread alone");
      else
        Warn("Only " + std::to_string(started) + " of " + std::to_string(workerCount) +
             " worker threads could start; going on with " + std::to_string(started));
    }
    if (started == 0) {
      RunOneAfterAnother(chunkCount, work, take);
      return;
    }
  }

  // A quarter of the chunks that may run ahead.
  const std::size_t wakeRoom = std::max<std::size_t>(1, ahead / 4);
  // Chunks start in ascending order, so every chunk before a failed one has
  // started and will be done: the calling thread waits for each in turn.
  std::exception_ptr firstFailure;
  for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      chunkDone.wait(lock, [&] { return done[chunk] != 0; });
      if (failure[chunk]) {
        firstFailure = failure[chunk];
        break;
      }
    }
    try {
      take(chunk);
    } catch (...) {
      firstFailure = std::current_exception();
      break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    takenChunks = chunk + 1;
    wakeWorkerFor(wakeRoom);
  }
  // Every worker still waiting for room ends (after a failure, or when the
  // last chunks were started by others).
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    roomChanged.notify_all();
  }
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace orvsnp
