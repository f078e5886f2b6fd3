#pragma once
// Room that a long reading fills first, its pages made by the kernel in pieces at once when
// the caller's pool is lent, rather than one page fault after another on the calling thread
// (a fresh process's pages cost about 1.7 us each on the machines measured).
#include <cstddef>

#include "elvkit/gnss/parallel.hpp"

namespace elvkit::gnss {

// Asks the system for the whole pages inside [begin, begin + bytes) as writable memory now,
// in pieces at once by each, one per 2 MiB page table (Linux's MADV_POPULATE_WRITE). Nothing where
// each is empty, the room is under 1 MiB, or the system has no such advice; a refusal is ignored.
// The memory's contents stay as they are.
void make_pages(const void* begin, std::size_t bytes, const ForEach& each);

}  // namespace elvkit::gnss
