#pragma once
// How a reader or store may spread independent pieces of its work over threads it does not
// own: the caller's pool runs them. The results never depend on it.
#include <cstddef>
#include <functional>

namespace elvkit::gnss {

// Runs job(i) for every i in [0, n), in any order and perhaps several at once, and returns
// when all have run; an exception of a job is thrown again here. An empty one runs them in
// the calling thread, in order.
using ForEach = std::function<void(std::size_t n, const std::function<void(std::size_t)>& job)>;

inline void for_each_index(const ForEach& each, std::size_t n,
                           const std::function<void(std::size_t)>& job) {
  if (each) {
    each(n, job);
    return;
  }
  for (std::size_t i = 0; i < n; ++i)
    job(i);
}

}  // namespace elvkit::gnss
