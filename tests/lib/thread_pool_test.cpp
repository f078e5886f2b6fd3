// The thread pool: every index of a round run once, whichever thread takes it, rounds back
// to back and far apart (the workers looking for the next round, or asleep), the first
// exception of a round thrown by run() and the pool usable after it.
#include "elvkit/internal/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using elvkit::ThreadPool;

// Runs rounds of n indices, each index counting its runs, with pause between rounds.
void expect_rounds(ThreadPool& pool, std::size_t n, int rounds, std::chrono::microseconds pause) {
  std::vector<std::atomic<int>> runs(n);
  for (int r = 0; r < rounds; ++r) {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    pool.run(n, [&](std::size_t i) { runs[i].fetch_add(1); });
  }
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_EQ(runs[i].load(), rounds) << "index " << i << " of " << n;
}

TEST(ThreadPool, EveryIndexOnceARound) {
  const struct {
    unsigned threads;
    std::size_t n;
    int rounds;
    std::chrono::microseconds pause;
  } cases[] = {
      {1, 5, 3, {}},      // the calling thread alone
      {4, 0, 3, {}},      // nothing to run
      {4, 1, 200, {}},    // fewer indices than threads
      {4, 1000, 50, {}},  // rounds back to back
      {15, 37, 500, {}},  // many short rounds, the workers between them awake
      {4, 64, 5, std::chrono::microseconds(3000)},  // rounds apart: the workers asleep
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, n " << c.n);
    ThreadPool pool(c.threads);
    EXPECT_EQ(pool.size(), c.threads);
    expect_rounds(pool, c.n, c.rounds, c.pause);
  }
}

TEST(ThreadPool, FirstExceptionThrownAndThePoolGoesOn) {
  ThreadPool pool(4);
  for (int r = 0; r < 20; ++r) {
    std::atomic<int> started{0};
    EXPECT_THROW(pool.run(100,
                          [&](std::size_t i) {
                            started.fetch_add(1);
                            if (i == 3) throw std::runtime_error("job 3");
                          }),
                 std::runtime_error);
    EXPECT_GE(started.load(), 1);
    expect_rounds(pool, 50, 2, {});
  }
}

TEST(ThreadPool, EndsRightAfterARound) {
  // Destroyed while its workers look for another round, and before any round at all.
  for (int k = 0; k < 50; ++k) {
    ThreadPool pool(8);
    if (k % 2 == 0) expect_rounds(pool, 16, 1, {});
  }
}

}  // namespace
