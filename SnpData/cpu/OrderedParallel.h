// Work split into chunks that run on every CPU this process may use, with
// their results taken in chunk order on the calling thread: what a run
// writes and the failure it reports are those of a run on one CPU.
#pragma once

#include <cstddef>
#include <functional>

namespace orvsnp {

// The number of CPUs this process may run on (its affinity mask, which
// cluster schedulers and taskset set); at least 1.
unsigned WorkerCount();

/*
 * Calls work(chunk) for every chunk from 0 to chunkCount - 1, on up to
 * WorkerCount() threads, and take(chunk) on the calling thread in ascending
 * chunk order, each as soon as its work is done. A work call that throws
 * stops the run: the chunks before it are still taken, the later ones are
 * not, and the first failure in chunk order is thrown again, so the outcome
 * is the one of running the chunks one after another. Work for chunks that
 * have not been taken yet stays within a bounded distance of the taken ones.
 * work must be safe to call concurrently for different chunks; take is never
 * called concurrently.
 */
void RunChunksInOrder(std::size_t chunkCount, const std::function<void(std::size_t)>& work,
                      const std::function<void(std::size_t)>& take);

}  // namespace orvsnp
