#pragma once
// How the tree's programs end: the failure statuses, the check that standard output was
// written, and out of memory as a message instead of an abort. For the programs of this
// tree; not installed.
#include <iosfwd>
#include <new>

namespace elvkit::progexit {

// The status of every run that ends with a reported failure: a usage error, a file that
// cannot be read, a walk that would not end, a missing ephemeris, a failed write. 0 is
// success; 1 is left to the shell and the C runtime.
inline constexpr int failure_status = 2;
// Out of memory, in every program of the kit: "<program>: out of memory", this status.
inline constexpr int out_of_memory_status = 2;

// Flushes stdout and returns status; when the flush or an earlier write failed (a full
// disk, say), writes "<program>: cannot write standard output: <reason>" to stderr and
// returns failure_status instead, so that a lost report never passes for success.
[[nodiscard]] int finish(const char* program, int status);

// The same for a program that writes through out: when out failed and status is 0, writes
// "<program>: cannot write standard output" to stderr and returns write_failure_status.
[[nodiscard]] int finish(const char* program, std::ostream& out, int status,
                         int write_failure_status);

// Writes "<program>: out of memory" to stderr without allocating; out_of_memory_status.
[[nodiscard]] int out_of_memory(const char* program) noexcept;

// SIGXFSZ ignored (unless the caller handles it): a file size limit (ulimit -f) reached is
// then a write that fails with EFBIG, reported, its temporary file removed, instead of a
// program killed mid-write.
void ignore_file_size_signal() noexcept;

// The one way out of a program: body() does the work and returns its status, then the
// output is checked as finish does; std::bad_alloc from anywhere in body ends the run as
// out_of_memory does. This form for a program that writes through stdio's stdout.
template <class Body>
[[nodiscard]] int run(const char* program, Body&& body) {
  ignore_file_size_signal();
  int status = 0;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    return out_of_memory(program);
  }
  return finish(program, status);
}

// The same for a program that writes through out.
template <class Body>
[[nodiscard]] int run(const char* program, std::ostream& out, int write_failure_status,
                      Body&& body) {
  ignore_file_size_signal();
  int status = 0;
  try {
    status = body();
  } catch (const std::bad_alloc&) {
    return out_of_memory(program);
  }
  return finish(program, out, status, write_failure_status);
}

}  // namespace elvkit::progexit
