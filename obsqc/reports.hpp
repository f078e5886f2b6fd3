#pragma once
// The check's four reports (summary, satellites, signals, passes) as rows of fields, written
// as CSV with a header line or JSON Lines by the planner's row writer.
#include <ostream>
#include <string>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "obsqc/analysis.hpp"
#include "planner/report.hpp"

namespace elvkit::obsqc {

enum class Report { summary, satellites, signals, passes };

// A report's column names and its rows, each row's fields in the columns' order.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<skyplan::Field>> rows;
};

// summary: one row per system of the check, then "all" (file-wide columns the same on
// every row). satellites: one row per satellite. signals: one per system and observation
// code. passes: one per pass of a satellite in view. Times on tf's scale.
[[nodiscard]] Table make_table(Report r, const Input& in, const Result& res,
                               const cmdline::TimeFormat& tf);

// Writes t to out in format f.
void write_table(std::ostream& out, skyplan::Format f, const Table& t);

// tracked / expected with four decimals, "" when nothing was expected.
[[nodiscard]] std::string completeness_text(std::int64_t tracked, std::int64_t expected);

}  // namespace elvkit::obsqc
