// Helpers the fuzz targets share: the check that ends a run, and streams over the input.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace elvkit::fuzzsupport {

// Ends the run when a check fails, naming the target and the check. Written to descriptor 2
// itself: a target may point the stderr stream elsewhere to quiet the library.
inline void require(bool ok, const char* target, const char* what) {
  if (ok) return;
  dprintf(STDERR_FILENO, "%s: broken: %s\n", target, what);
  std::abort();
}

// The check of one target, which names itself once:
//   constexpr elvkit::fuzzsupport::Require require{"fuzz_sp3"};
struct Require {
  const char* target;
  void operator()(bool ok, const char* what) const { fuzzsupport::require(ok, target, what); }
};

// A read stream over bytes (which must outlive it); /dev/null for no bytes, as fmemopen
// takes no empty buffer.
inline std::FILE* open_bytes(std::vector<char>& bytes) {
  if (bytes.empty()) return std::fopen("/dev/null", "r");
  return fmemopen(bytes.data(), bytes.size(), "r");
}

}  // namespace elvkit::fuzzsupport
