#include "input/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace elvkit::gnss {

void make_pages(const void* begin, std::size_t bytes, const ForEach& each) {
#ifdef MADV_POPULATE_WRITE
  // Each piece within the 2 MiB that one page table maps: threads making pages in one table
  // wait for each other on its lock.
  constexpr std::uintptr_t table = std::uintptr_t{1} << 21;
  if (!each || bytes < (std::size_t{1} << 20)) return;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto at = reinterpret_cast<std::uintptr_t>(begin);
  // The advice is for whole pages only.
  const std::uintptr_t lo = (at + page - 1) / page * page;
  const std::uintptr_t hi = (at + bytes) / page * page;
  if (hi <= lo) return;
  const std::uintptr_t first = lo / table;
  for_each_index(each, (hi - 1) / table - first + 1, [&](std::size_t k) {
    const std::uintptr_t a = std::max(lo, (first + k) * table);
    const std::uintptr_t b = std::min(hi, (first + k + 1) * table);
    (void)::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
  });
#else
  (void)begin;
  (void)bytes;
  (void)each;
#endif
}

}  // namespace elvkit::gnss
