#pragma once
// The three reports (epochs, satellites, summary) as CSV with a header line or JSON Lines
// with the same names as keys, one small writer per format.
#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.hpp"
#include "planner/input.hpp"
#include "planner/plan.hpp"

namespace elvkit::skyplan {

enum class Format { csv, json };
enum class Report { epochs, satellites, summary, windows };

// One field of a row: its column name and its text, and how JSON writes it.
struct Field {
  enum class Kind { number, text, boolean, empty };
  std::string key;
  std::string value;  // the number as printed, the text unquoted, "true"/"false"
  Kind kind = Kind::number;
};

// Writes rows of one report to out; the CSV header before the first row (or at finish()
// when there was none).
class RowWriter {
 public:
  RowWriter(std::ostream& out, Format f, std::vector<std::string> columns)
      : out_(out), format_(f), columns_(std::move(columns)) {}
  void header();
  void row(const std::vector<Field>& fields);
  [[nodiscard]] Format format() const { return format_; }

 private:
  std::ostream& out_;
  Format format_;
  std::vector<std::string> columns_;
  bool header_done_ = false;
  std::string line_;  // the row being written, kept for its capacity
};

// One row as RowWriter::row writes it (line end included), appended to out: rows made in
// several threads and written in order read as one writer's.
void format_row(Format f, std::span<const Field> fields, std::string& out);

// How a report is written: its times (the scale also ends every time column's name:
// time_gps, time_utc, time_local) and the thresholds the summary's names state.
struct Style {
  cmdline::TimeFormat tf;
  Thresholds usable;
};

// The column names of each report, in order.
[[nodiscard]] std::vector<std::string> columns(Report r, const Style& style = {});

// The fields of an epochs row, a satellites row, a summary row and a windows row.
[[nodiscard]] std::vector<Field> epoch_fields(const EpochResult& r, const Style& style = {});
[[nodiscard]] std::vector<Field> satellite_fields(gnss::Time t, const InView& s,
                                                  const Style& style = {});
[[nodiscard]] std::vector<Field> summary_fields(const Site& site, const Summary& s,
                                                const Style& style = {});

// Rows of one report as format_row writes their fields, each field's key the column at its
// place, written straight into text without a string per field (a grid makes tens of
// thousands of rows), or gathered as fields. Shared by threads: each row is a Row of its own.
class RowText {
 public:
  RowText(Format f, std::vector<std::string> columns);
  [[nodiscard]] const std::vector<std::string>& columns() const { return columns_; }

  // One row: the next column's value put after the last, then end(), which alone makes the
  // text reach its string. Throws std::logic_error for more values than columns.
  class Row {
   public:
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    void put(std::string_view value, Field::Kind kind = Field::Kind::number) {
      // Inline, the most common value: a number whose lead and text fit the buffer.
      if (kind == Field::Kind::number && text_ && i_ < t_->lead_.size()) {
        const std::string& lead = t_->lead_[i_];
        if (lead.size() + value.size() <= buf_.size() - n_) {
          std::memcpy(buf_.data() + n_, lead.data(), lead.size());
          n_ += lead.size();
          if (!value.empty()) std::memcpy(buf_.data() + n_, value.data(), value.size());
          n_ += value.size();
          ++i_;
          return;
        }
      }
      put_any(value, kind);
    }
    // A count, or a value with Decimals (3 or 4) decimals as fixed() writes it, printed in
    // place.
    void put_count(std::int64_t k);
    template <int Decimals>
    void put_fixed(double v);
    // The line end (text only).
    void end();

   private:
    friend RowText;
    Row(const RowText* t, std::string* text, std::vector<Field>* fields,
        std::vector<std::string>* keys)
        : t_(t), text_(text), fields_(fields), keys_(keys) {}
    void put_any(std::string_view value, Field::Kind kind);
    // Where a number of at most room characters goes after the next column's lead (the lead
    // written), or nullptr where it takes the general path.
    char* number_at(std::size_t room);
    void write(std::string_view s);
    void flush();
    const RowText* t_;  // writing text: its format and leads
    std::string* text_;
    std::vector<Field>* fields_;  // gathering fields: the keys they take
    std::vector<std::string>* keys_;
    std::size_t i_ = 0;
    // The row's text gathered here, appended to text_ in one piece: a value a few bytes long
    // costs a copy, not a string append.
    std::array<char, 512> buf_;
    std::size_t n_ = 0;
  };
  // A row appended to text.
  [[nodiscard]] Row row(std::string& text) const { return {this, &text, nullptr, nullptr}; }
  // A row's fields appended to fields, each taking (moving out) the key of its place in keys:
  // no RowText needed.
  [[nodiscard]] static Row gather(std::vector<std::string>& keys, std::vector<Field>& fields) {
    return {nullptr, nullptr, &fields, &keys};
  }
  // The fields write(row) puts into such a row, each keyed by its place in keys.
  template <class Write>
  [[nodiscard]] static std::vector<Field> fields(std::vector<std::string> keys,
                                                 const Write& write) {
    std::vector<Field> out;
    out.reserve(keys.size());
    Row row = gather(keys, out);
    write(row);
    return out;
  }

 private:
  Format format_;
  std::vector<std::string> columns_;
  // What comes before each value: in CSV nothing or ',', in JSON '{' or ',' and the key.
  std::vector<std::string> lead_;
};

// A site's name and coordinates as a summary row writes them (the coordinates as shortest
// writes them).
struct SiteText {
  std::string_view name, lat_deg, lon_deg, hgt_m;
};
// An epochs row's and a satellites row's values put into row, in the order of columns().
void epoch_row(RowText::Row& row, const EpochResult& r, const Style& style);
void satellite_row(RowText::Row& row, gnss::Time t, const InView& s, const Style& style);
// A summary row's values put into row, in the order of columns(Report::summary, style).
void summary_row(RowText::Row& row, const SiteText& site, const Summary& s, const Style& style);
// The same for a site, its coordinates written by shortest.
void summary_row(RowText::Row& row, const Site& site, const Summary& s, const Style& style);
[[nodiscard]] std::vector<Field> window_fields(const Window& w, const Style& style = {});

// The shortest text that reads back as v: site coordinates as the user wrote them, a grid
// row's exact worst PDOP.
[[nodiscard]] std::string shortest(double v);
// The same written to out (room for shortest_chars), returning its end.
inline constexpr std::size_t shortest_chars = 32;
char* write_shortest(char* out, double v);

// A site's SiteText, its coordinates written by shortest into room of its own.
class SiteDigits {
 public:
  explicit SiteDigits(const Site& s)
      : name_(s.name),
        lat_end_(write_shortest(lat_, s.lat_deg)),
        lon_end_(write_shortest(lon_, s.lon_deg)),
        hgt_end_(write_shortest(hgt_, s.hgt_m)) {}
  SiteDigits(const SiteDigits&) = delete;
  SiteDigits& operator=(const SiteDigits&) = delete;
  [[nodiscard]] SiteText text() const {
    return {name_, {lat_, lat_end_}, {lon_, lon_end_}, {hgt_, hgt_end_}};
  }

 private:
  std::string_view name_;
  char lat_[shortest_chars], lon_[shortest_chars], hgt_[shortest_chars];
  const char *lat_end_, *lon_end_, *hgt_end_;
};

// Fixed-point text of v with the given decimals ("-0.000" printed as "0.000").
[[nodiscard]] std::string fixed(double v, int decimals);

}  // namespace elvkit::skyplan
