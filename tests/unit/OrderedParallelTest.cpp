// Chunks run on several threads are taken in order, and a failure is the one
// a run on one thread would meet first.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "SnpData/cpu/OrderedParallel.h"

namespace {

TEST(OrderedParallel, TakesEveryChunkInOrder) {
  for (size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    std::vector<long> result(count, 0);
    std::vector<size_t> taken;
    orvsnp::RunChunksInOrder(
        count, [&](size_t chunk) { result[chunk] = static_cast<long>(chunk * chunk); },
        [&](size_t chunk) {
          EXPECT_EQ(result[chunk], static_cast<long>(chunk * chunk));
          taken.push_back(chunk);
        });
    ASSERT_EQ(taken.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(taken[i], i);
  }
}

// The calling thread sets the pace (a slow take) or the workers do (work of
// uneven length), for chunk counts below, at and above the room the workers
// are given ahead: every chunk is taken in order and none waits for ever.
TEST(OrderedParallel, TakesEveryChunkWhicheverSideSetsThePace) {
  const auto spin = [](unsigned long rounds) {
    volatile unsigned long sink = 0;
    for (unsigned long i = 0; i < rounds; ++i) sink = sink + i;
  };
  for (const bool slowTake : {true, false})
    for (size_t count : {3u, 15u, 16u, 61u, 241u, 3000u}) {
      SCOPED_TRACE(std::to_string(count) + (slowTake ? " chunks, slow take" : " chunks, slow work"));
      std::vector<char> worked(count, 0);
      size_t taken = 0;
      orvsnp::RunChunksInOrder(
          count,
          [&](size_t chunk) {
            if (!slowTake) spin(chunk % 7 == 0 ? 200000 : 2000);
            worked[chunk] = 1;
          },
          [&](size_t chunk) {
            if (slowTake) spin(20000);
            EXPECT_EQ(chunk, taken);
            EXPECT_EQ(worked[chunk], 1);
            ++taken;
          });
      EXPECT_EQ(taken, count);
    }
}

TEST(OrderedParallel, RethrowsTheFirstFailureInChunkOrder) {
  // Chunks 40 and 90 fail; chunk 90 may well fail first in time.
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> taken;
    std::string message;
    try {
      orvsnp::RunChunksInOrder(
          200,
          [&](size_t chunk) {
            if (chunk == 40 || chunk == 90) throw std::runtime_error("chunk " + std::to_string(chunk));
          },
          [&](size_t chunk) { taken.push_back(chunk); });
    } catch (const std::runtime_error& failure) {
      message = failure.what();
    }
    EXPECT_EQ(message, "chunk 40");
    ASSERT_EQ(taken.size(), 40u);
    EXPECT_EQ(taken.back(), 39u);
  }
}

TEST(OrderedParallel, AFailureWhileTakingStopsTheRun) {
  std::atomic<int> worked(0);
  EXPECT_THROW(orvsnp::RunChunksInOrder(
                   10000, [&](size_t) { ++worked; },
                   [&](size_t chunk) {
                     if (chunk == 3) throw std::runtime_error("take");
                   }),
               std::runtime_error);
  EXPECT_LT(worked.load(), 10000) << "work stays close to the chunks taken";
}

TEST(OrderedParallel, CountsTheCpusOfTheAffinityMask) { EXPECT_GE(orvsnp::WorkerCount(), 1u); }

}  // namespace
