#include "input/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace elvkit::gnss {

void make_pages(const void* begin, std::size_t bytes, const ForEach& each) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::size_t piece = std::size_t{1} << 18;
  if (!each || bytes < 4 * piece) return;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto at = reinterpret_cast<std::uintptr_t>(begin);
  // The advice is for whole pages only.
  const std::uintptr_t lo = (at + page - 1) / page * page;
  const std::uintptr_t hi = (at + bytes) / page * page;
  if (hi <= lo) return;
  for_each_index(each, (hi - lo + piece - 1) / piece, [&](std::size_t k) {
    const std::uintptr_t a = lo + k * piece;
    (void)::madvise(reinterpret_cast<void*>(a), std::min<std::uintptr_t>(piece, hi - a),
                    MADV_POPULATE_WRITE);
  });
#else
  (void)begin;
  (void)bytes;
  (void)each;
#endif
}

}  // namespace elvkit::gnss
