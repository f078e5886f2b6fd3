/*
 * Ends a program with a status that tells whether its stdout output was written, and covers two
 * ways a run can break off: no memory left and a file size limit reached.
 */
#include "elvkit/internal/progexit.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace elvkit::progexit {

int finish(const char* program, int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(errno));
    return failure_status;
  }
  return status;
}

void ignore_file_size_signal() noexcept {
  struct sigaction old {};
  if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    ::sigemptyset(&sa.sa_mask);
    (void)::sigaction(SIGXFSZ, &sa, nullptr);
  }
}

int out_of_memory(const char* program) noexcept {
  // Straight to the descriptor: stdio may want a buffer, and there is no memory for one.
  const char what[] = ": out of memory\n";
  const auto put = [](const char* s, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(STDERR_FILENO, s, n);
      // A failed write to stderr leaves nowhere to report it, and retrying on 0 could loop
      // forever.
      if (w <= 0) return;
      s += w;
      n -= static_cast<std::size_t>(w);
    }
  };
  // Text that stdio still holds for stderr goes out first, ahead of the direct writes.
  std::fflush(stderr);
  put(program, std::strlen(program));
  put(what, sizeof what - 1);
  return out_of_memory_status;
}

}  // namespace elvkit::progexit
