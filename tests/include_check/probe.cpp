// Compiled with PROBE_HEADER set to one header: the build of this file must succeed for a
// header the target may use and fail for another program's own header.
#include PROBE_HEADER

int main() {
  return 0;
}
