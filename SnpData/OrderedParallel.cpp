#include "OrderedParallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orvsnp {

namespace {

// How far, in chunks per worker, work may run ahead of the chunks taken.
const std::size_t CHUNKS_AHEAD_PER_WORKER = 4;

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
    for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
      work(chunk);
      take(chunk);
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done(chunkCount, 0);
  std::vector<std::exception_ptr> failure(chunkCount);
  std::size_t nextChunk = 0;     // next chunk a worker starts
  std::size_t takenChunks = 0;   // chunks taken by the calling thread
  bool stopping = false;         // a failure was met: no chunk starts any more
  const std::size_t ahead = workerCount * CHUNKS_AHEAD_PER_WORKER;

  auto worker = [&]() {
    for (;;) {
      std::size_t chunk;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stopping || nextChunk >= chunkCount || nextChunk < takenChunks + ahead; });
        if (stopping || nextChunk >= chunkCount) return;
        chunk = nextChunk++;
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
      if (thrown) stopping = true;
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workerCount);
  for (std::size_t i = 0; i < workerCount; ++i) threads.emplace_back(worker);

  // Chunks start in ascending order, so every chunk before a failed one has
  // started and will be done: the calling thread waits for each in turn.
  std::exception_ptr firstFailure;
  for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return done[chunk] != 0; });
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
    changed.notify_all();
  }
  if (firstFailure) {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace orvsnp
