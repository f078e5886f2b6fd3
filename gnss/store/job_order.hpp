#pragma once
// The order the store's jobs are handed to the pool in.
#include <algorithm>
#include <vector>

namespace elvkit::gnss {

// jobs by size(job), the largest first, ties as they were: the pool hands jobs out in
// order, and one long job taken last would leave the other threads waiting for it.
template <class Job, class Size>
void largest_first(std::vector<Job>& jobs, const Size& size) {
  std::stable_sort(jobs.begin(), jobs.end(),
                   [&](const Job& x, const Job& y) { return size(x) > size(y); });
}

}  // namespace elvkit::gnss
