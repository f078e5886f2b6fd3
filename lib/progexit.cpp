#include "elvkit/progexit.hpp"

#include <cerrno>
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

}  // namespace elvkit::progexit
