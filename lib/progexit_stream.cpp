// The output check of the programs that write through a C++ stream; apart from the stdio
// one, so that the filters, which link no C++ runtime, do not pull it in.
#include <cstdio>
#include <ostream>

#include "elvkit/internal/progexit.hpp"

namespace elvkit::progexit {

int finish(const char* program, std::ostream& out, int status, int write_failure_status) {
  out.flush();
  if (!out && status == 0) {
    std::fprintf(stderr, "%s: cannot write standard output\n", program);
    return write_failure_status;
  }
  return status;
}

}  // namespace elvkit::progexit
