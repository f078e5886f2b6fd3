// elevcut's store put back to its state at program start: the tests and fuzz targets read
// many files in one process, the program one run's.
#pragma once

#include "elevcut/navfile.hpp"

namespace elvkit::testsupport {

// elevcut's modules (navfile, orbit, sweep, ...) by their own names.
using namespace elvkit::elevcut;

// Field by field: a whole NavStore is too large for a temporary on the stack.
inline void reset_store() {
  navfile::NavStore& store = navfile::nav_store;
  for (auto& slot : store.records) {
    for (auto& rec : slot)
      rec = navfile::NavRecord{};
  }
  store.record_count.fill(0);
  store.selected.fill(0);
  store.current_week = -1;
}

}  // namespace elvkit::testsupport
