#pragma once
// How the tree's programs end: the one failure status and the check that standard output
// was written. For the programs of this tree; not installed.

namespace elvkit::progexit {

// The status of every run that ends with a reported failure: a usage error, a file that
// cannot be read, a walk that would not end, a missing ephemeris, a failed write. 0 is
// success; 1 is left to the shell and the C runtime.
inline constexpr int failure_status = 2;

// Flushes stdout and returns status; when the flush or an earlier write failed (a full
// disk, say), writes "<program>: cannot write standard output: <reason>" to stderr and
// returns failure_status instead, so that a lost report never passes for success.
[[nodiscard]] int finish(const char* program, int status);

}  // namespace elvkit::progexit
