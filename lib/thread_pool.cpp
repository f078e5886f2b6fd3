#include "elvkit/internal/thread_pool.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace elvkit {
namespace {

// A worker done with a round looks for the next one this long before it sleeps, and run()
// looks this long for the round's end: waking the threads took about 0.1 ms a round here,
// and a navigation file's reading runs a dozen rounds, most a few hundred microseconds
// apart.
constexpr auto spin_for = std::chrono::microseconds(500);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Whether ready() became true within spin_for.
template <class Ready>
bool spin_until(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + spin_for;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

ThreadPool::ThreadPool(unsigned threads) : size_(std::max(threads, 1u)) {
  if (size_ == 1) return;
  // One thread started here starts the others and then works beside them: the calling
  // thread goes on to its first job without waiting for every start (about 30 us each
  // here, 0.45 ms for 15 threads). A thread the system cannot start (no memory for its
  // stack, a process limit) leaves the work to those started: the results go to their
  // slots whichever thread runs them.
  try {
    first_ = std::thread([this] {
      std::vector<std::thread> others;
      try {
        others.reserve(size_ - 2);
        for (unsigned i = 2; i < size_; ++i)
          others.emplace_back([this] { work(); });
      } catch (const std::exception&) {
      }
      work();
      for (auto& t : others)
        t.join();
    });
  } catch (const std::system_error&) {
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (first_.joinable()) first_.join();
}

// Takes indices of the current job until none are left.
void ThreadPool::drain() {
  std::unique_lock lock(mutex_);
  while (job_ && next_ < n_) {
    const std::size_t i = next_++;
    const auto* job = job_;
    const bool skip = failure_ != nullptr;
    lock.unlock();
    std::exception_ptr failed;
    if (!skip) {
      try {
        (*job)(i);
      } catch (...) {
        failed = std::current_exception();
      }
    }
    lock.lock();
    if (failed && !failure_) failure_ = failed;
    if (++finished_ == n_) {
      round_done_.store(true, std::memory_order_release);
      done_.notify_all();
    }
  }
}

void ThreadPool::work() {
  unsigned seen = 0;
  for (;;) {
    (void)spin_until([&] {
      return generation_.load(std::memory_order_acquire) != seen ||
             stop_.load(std::memory_order_relaxed);
    });
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    drain();
  }
}

void ThreadPool::run(std::size_t n, const std::function<void(std::size_t)>& job) {
  if (n == 0) return;
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    n_ = n;
    next_ = 0;
    finished_ = 0;
    round_done_.store(false, std::memory_order_relaxed);
    ++generation_;
  }
  wake_.notify_all();
  drain();
  (void)spin_until([&] { return round_done_.load(std::memory_order_acquire); });
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return finished_ == n_; });
  job_ = nullptr;
  if (failure_) {
    const std::exception_ptr failed = std::exchange(failure_, nullptr);
    lock.unlock();
    std::rethrow_exception(failed);
  }
}

void grow_heaps_in_large_steps() {
#if defined(__GLIBC__)
  // Under a limit a step could fail where the memory asked for would fit: the C library's
  // own steps are kept there.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur != RLIM_INFINITY) return;
  }
  constexpr int step_bytes = 16 << 20, own_mapping_bytes = 32 << 20;
  (void)::mallopt(M_TOP_PAD, step_bytes);
  (void)::mallopt(M_MMAP_THRESHOLD, own_mapping_bytes);
#endif
}

}  // namespace elvkit
