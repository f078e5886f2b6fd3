#pragma once
// The three reports (epochs, satellites, summary) as CSV with a header line or JSON Lines
// with the same names as keys, one small writer per format.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "skyplan/input.hpp"
#include "skyplan/plan.hpp"

namespace elvkit::skyplan {

enum class Format { csv, json };
enum class Report { epochs, satellites, summary };

// One field of a row: its column name and its text, and how JSON writes it.
struct Field {
  enum class Kind { number, text, boolean, empty };
  std::string_view key;
  std::string value;  // the number as printed, the text unquoted, "true"/"false"
  Kind kind = Kind::number;
};

// Writes rows of one report to out; the CSV header before the first row (or at finish()
// when there was none).
class RowWriter {
 public:
  RowWriter(std::ostream& out, Format f, std::vector<std::string_view> columns)
      : out_(out), format_(f), columns_(std::move(columns)) {}
  void header();
  void row(const std::vector<Field>& fields);

 private:
  std::ostream& out_;
  Format format_;
  std::vector<std::string_view> columns_;
  bool header_done_ = false;
};

// The column names of each report, in order.
[[nodiscard]] std::vector<std::string_view> columns(Report r);

// The fields of an epochs row, a satellites row and a summary row; times as tf prints them.
[[nodiscard]] std::vector<Field> epoch_fields(const EpochResult& r,
                                              const cmdline::TimeFormat& tf = {});
[[nodiscard]] std::vector<Field> satellite_fields(gnss::Time t, const InView& s,
                                                  const cmdline::TimeFormat& tf = {});
[[nodiscard]] std::vector<Field> summary_fields(const Site& site, const Summary& s,
                                                const cmdline::TimeFormat& tf = {});

// Fixed-point text of v with the given decimals ("-0.000" printed as "0.000").
[[nodiscard]] std::string fixed(double v, int decimals);

}  // namespace elvkit::skyplan
