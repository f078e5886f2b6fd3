#pragma once
// A fixed set of worker threads that run index ranges of one job at a time.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace elvkit {

class ThreadPool {
 public:
  // threads workers in all, the calling thread counted as one (1 runs everything inline).
  explicit ThreadPool(unsigned threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Calls job(i) for every i in [0, n), spread over the workers, and returns when all are
  // done. Which thread runs which i is not fixed: results go to slot i. The first exception
  // of a job(i) (out of memory, say) is thrown here once the started ones are done; the
  // indices not yet started are then skipped.
  void run(std::size_t n, const std::function<void(std::size_t)>& job);
  // The threads asked for (at least 1), the calling thread counted; fewer run where the
  // system could not start them all.
  [[nodiscard]] unsigned size() const { return size_; }

 private:
  void work();
  void drain();

  unsigned size_;
  std::thread first_;  // the first worker, which starts the others and joins them at the end
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t n_ = 0, next_ = 0, finished_ = 0;
  // Written under mutex_; read without it too, by threads looking for a round or its end
  // before they sleep.
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> round_done_{true};
  std::exception_ptr failure_;  // the first exception of the current job
};

// For a program whose threads allocate much at once (each reading a piece of a file): the C
// library's heaps grow in steps of 16 MiB rather than 128 KiB, and blocks below 32 MiB come
// from them rather than from mappings of their own. Every step changes the process's address
// space under a lock that page faults on every thread wait for. Call first in main, before
// any thread starts; a library does not call it for its host. Nothing where the C library
// has no such setting, or under a limit on the process's address space or data.
void grow_heaps_in_large_steps();

}  // namespace elvkit
