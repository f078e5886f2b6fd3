/*
 * Turns the planner's results into lines of CSV or JSON. The epoch, satellite and summary
 * functions put their values, in the order of columns(), into a RowText::Row, which either builds
 * a line of text or gathers Fields under the column names. Gathered fields become text through
 * format_row, directly or by way of RowWriter, so format_row and Row::put_any hold the same
 * quoting rules twice and must change together. Windows rows are built as fields without a Row.
 * Adding a column means changing columns() and the matching row function at the same place, since
 * values are matched to names by position alone.
 */
#include "planner/report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <stdexcept>

#include "elvkit/gnss/time.hpp"
#include "elvkit/internal/numtext.hpp"
#include "elvkit/internal/utf8.hpp"

namespace elvkit::skyplan {
namespace {

using Kind = Field::Kind;

// Quotes a text only when it holds a comma, a quote or a line end, and doubles the quotes inside
// it: a"b becomes "a""b".
void csv_text(std::string& out, std::string_view s) {
  if (s.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += s;
    return;
  }
  out += '"';
  for (const char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A JSON string. Each byte that is not part of well-formed UTF-8 (a name from a Latin-1
// file) becomes U+FFFD, the replacement character, so that the line stays JSON.
void json_text(std::string& out, std::string_view s) {
  out += '"';
  // The step is left to the body, because a well-formed UTF-8 sequence advances by its whole
  // length and any other byte by one.
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else if (u >= 0x80) {
      const std::size_t n = utf8_sequence(s.substr(i));
      // Only the one bad byte is replaced, so the byte after it is examined afresh and may start a
      // good sequence.
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    } else {
      out += c;
    }
    ++i;
  }
  out += '"';
}

// A time column's name: its scale after the name, "time_gps".
std::string time_key(std::string_view name, const Style& style) {
  const auto k = style.tf.scale.kind;
  return std::string(name) + (k == cmdline::TimeScale::Kind::gps   ? "_gps"
                              : k == cmdline::TimeScale::Kind::utc ? "_utc"
                                                                   : "_local");
}

// A negative value that rounds to zero prints as zero: the sign dropped from the fixed-point
// text [out, end), returning its end.
char* without_negative_zero(char* out, char* end) {
  // "-0.000" loses its sign, while "-0.001" keeps it because of the 1. The copy moves the text
  // down by one place within the same buffer, which std::copy allows as the destination starts
  // before the source.
  if (*out == '-' && std::all_of(out + 1, end, [](char c) { return c == '0' || c == '.'; })) {
    std::copy(out + 1, end, out);
    --end;
  }
  return end;
}

// fixed(v, Decimals) written to out (room for numtext::max_fixed_chars), returning its end.
template <int Decimals>
char* fixed_to(char* out, double v) {
  return without_negative_zero(out, numtext::format_fixed<Decimals>(out, v));
}

// Fixed-point with up to three decimals, trailing zeros dropped ("432000", "0.5"), written to
// out (room for numtext::max_fixed_chars), returning its end.
char* trimmed_to(char* out, double v) {
  char* end = fixed_to<3>(out, v);
  // The decimal point ends this loop at the latest, so zeros of the whole part stay: "100.000"
  // shrinks to "100." here and to "100" below.
  while (end[-1] == '0')
    --end;
  if (end[-1] == '.') --end;
  return end;
}

std::string trimmed(double v) {
  char buf[numtext::max_fixed_chars];
  return {buf, trimmed_to(buf, v)};
}

Field num(std::string key, std::string v) {
  return {std::move(key), std::move(v), Kind::number};
}

}  // namespace

std::string fixed(double v, int decimals) {
  // printf's digits without its per-call cost: a grid writes a few of these per cell.
  if (decimals >= 0 && decimals <= numtext::max_fixed_decimals) {
    char buf[numtext::max_fixed_chars];
    return {buf, without_negative_zero(buf, numtext::format_fixed(buf, v, decimals))};
  }
  // The first snprintf only measures the length and the second prints. A negative count of
  // decimals is taken as 0, and one above 1000 as 1000.
  std::string s(
      static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", std::clamp(decimals, 0, 1000), v)),
      '\0');
  std::snprintf(s.data(), s.size() + 1, "%.*f", std::clamp(decimals, 0, 1000), v);
  // Makes a new string from the range that is left, as dropping a sign leaves a stale last
  // character in s.
  return {s.data(), without_negative_zero(s.data(), s.data() + s.size())};
}

// Does its work once, however often it is called: row() calls it before each row, and a caller
// with no rows can call it alone. JSON gets no header, as its keys are in every line. The names go
// out unquoted, so they must not contain commas, quotes or line ends.
void RowWriter::header() {
  if (header_done_) return;
  header_done_ = true;
  if (format_ != Format::csv) return;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    out_ << (i ? "," : "") << columns_[i];
  out_ << '\n';
}

void RowWriter::row(const std::vector<Field>& fields) {
  header();
  line_.clear();
  format_row(format_, fields, line_);
  out_ << line_;
}

// CSV ignores the keys, so the order of the fields must be that of the header. In JSON a number's
// or boolean's value is copied as it stands and must already be a valid JSON token.
void format_row(Format format, std::span<const Field> fields, std::string& out) {
  if (format == Format::csv) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ',';
      if (fields[i].kind == Kind::text) {
        csv_text(out, fields[i].value);
      } else if (fields[i].kind == Kind::boolean) {
        // CSV writes booleans as 1 and 0, JSON as true and false; put_any does the same.
        out += fields[i].value == "true" ? '1' : '0';
      } else {
        out += fields[i].value;
      }
    }
  } else {
    out += '{';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ',';
      json_text(out, fields[i].key);
      out += ':';
      switch (fields[i].kind) {
        case Kind::text:
          json_text(out, fields[i].value);
          break;
        case Kind::empty:
          out += "null";
          break;
        default:
          out += fields[i].value;
      }
    }
    out += '}';
  }
  out += '\n';
}

// The order here is the order in which the row functions put their values. Some names depend on
// the style: a max_pdop of 6 gives "frac_pdop_le_6", and a min_sats of 5 gives "frac_ge_5".
std::vector<std::string> columns(Report r, const Style& style) {
  // Each name made once (a list of strings would be copied into the vector): the rows that
  // are gathered as fields take their keys from here.
  const auto names = [](std::initializer_list<std::string_view> list) {
    std::vector<std::string> v;
    v.reserve(list.size());
    for (const std::string_view n : list)
      v.emplace_back(n);
    return v;
  };
  // Kept in a named string because the list passed to names() holds only views; the text must live
  // until names() has copied it. The same goes for the strings of the summary case.
  const std::string time = time_key("time", style);
  switch (r) {
    case Report::epochs:
      return names({time, "gps_week", "gps_seconds", "in_view", "G", "R", "E", "C", "J", "I", "S",
                    "gdop", "pdop", "hdop", "vdop", "tdop", "no_orbit"});
    case Report::satellites:
      return names(
          {time, "sat", "azimuth_deg", "elevation_deg", "range_m", "healthy", "age_s", "source"});
    case Report::summary: {
      const std::string pdop = "frac_pdop_le_" + shortest(style.usable.max_pdop);
      const std::string sats = "frac_ge_" + std::to_string(style.usable.min_sats);
      const std::string worst_time = time_key("worst_pdop_time", style);
      return names({"site", "lat_deg", "lon_deg", "hgt_m", "epochs", "mean_in_view", "min_in_view",
                    "max_in_view", pdop, sats, "frac_ge_8", "worst_pdop", worst_time,
                    "epochs_lacking_orbits"});
    }
    case Report::windows:
      return names({time_key("start", style), time_key("end", style), "duration_s", "epochs",
                    "min_in_view", "worst_pdop"});
  }
  return {};
}

// Puts 17 values, one per column. per_system has to yield its counts in the order of the letters G
// to S in columns(), or the values after it land under the wrong names.
void epoch_row(RowText::Row& f, const EpochResult& r, const Style& style) {
  // One buffer serves both the time and the seconds, hence the larger of the two sizes. It can be
  // reused at once, since put copies the text before returning.
  char buf[std::max(static_cast<std::size_t>(numtext::max_fixed_chars),
                    cmdline::TimeFormat::max_chars)];
  f.put({buf, style.tf.write(buf, r.t)}, Kind::text);
  f.put_count(gnss::gps_week(r.t));
  f.put({buf, trimmed_to(buf, gnss::gps_seconds_of_week(r.t))});
  f.put_count(r.in_view);
  for (const int n : r.per_system)
    f.put_count(n);
  for (const double Dop::*m : {&Dop::gdop, &Dop::pdop, &Dop::hdop, &Dop::vdop, &Dop::tdop}) {
    // Without a DOP all five columns still get an empty value, which keeps no_orbit in its place:
    // nothing between the commas in CSV, null in JSON.
    if (r.dop) {
      f.put_fixed<3>((*r.dop).*m);
    } else {
      f.put("", Kind::empty);
    }
  }
  f.put_count(r.no_orbit);
}

// Runs epoch_row itself on a gathering Row, so the fields and the text rows cannot differ in order
// or rounding.
std::vector<Field> epoch_fields(const EpochResult& r, const Style& style) {
  return RowText::fields(columns(Report::epochs, style),
                         [&](RowText::Row& row) { epoch_row(row, r, style); });
}

// Angles come in radians and are printed in degrees, so an elevation of pi/2 reads 90.000. The
// order of the puts is that of columns(Report::satellites).
void satellite_row(RowText::Row& f, gnss::Time t, const InView& s, const Style& style) {
  constexpr double deg = 180.0 / std::numbers::pi;
  char buf[std::max(static_cast<std::size_t>(numtext::max_fixed_chars),
                    cmdline::TimeFormat::max_chars)];
  f.put({buf, style.tf.write(buf, t)}, Kind::text);
  f.put(gnss::to_string(s.sat), Kind::text);
  f.put_fixed<3>(s.azimuth_rad * deg);
  f.put_fixed<3>(s.elevation_rad * deg);
  f.put_fixed<3>(s.range_m);
  f.put(s.healthy ? "true" : "false", Kind::boolean);
  f.put({buf, trimmed_to(buf, s.age_s)});
  f.put(gnss::to_string(s.source), Kind::text);
}

std::vector<Field> satellite_fields(gnss::Time t, const InView& s, const Style& style) {
  return RowText::fields(columns(Report::satellites, style),
                         [&](RowText::Row& row) { satellite_row(row, t, s, style); });
}

// Prepares once what precedes each value, so that rows need no key escaping. In JSON the first
// leads look like {"time_gps": and ,"sat": while in CSV they are nothing and then a comma.
RowText::RowText(Format f, std::vector<std::string> columns)
    : format_(f), columns_(std::move(columns)) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    std::string lead(i ? "," : f == Format::csv ? "" : "{");
    if (f == Format::json) {
      json_text(lead, columns_[i]);
      lead += ':';
    }
    lead_.push_back(std::move(lead));
  }
}

void RowText::Row::write(std::string_view s) {
  // n_ never exceeds the buffer's size, so the subtraction cannot wrap. A piece larger than the
  // whole buffer goes straight to the string, after the flush has put the earlier bytes there
  // first.
  if (s.size() > buf_.size() - n_) {
    flush();
    if (s.size() > buf_.size()) {
      text_->append(s);
      return;
    }
  }
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!s.empty()) std::memcpy(buf_.data() + n_, s.data(), s.size());
  n_ += s.size();
}

void RowText::Row::flush() {
  text_->append(buf_.data(), n_);
  n_ = 0;
}

// The general path: every kind of value, both outputs, and numbers that did not fit the buffer in
// put(). The column index moves on before anything is written, so each call uses up exactly one
// column.
void RowText::Row::put_any(std::string_view value, Field::Kind kind) {
  if (i_ >= (fields_ ? keys_->size() : t_->columns_.size()))
    throw std::logic_error("RowText: more values than columns");
  const std::size_t i = i_++;
  if (fields_) {
    // Moves the key out of the caller's list, so a list of keys serves for one row only.
    fields_->push_back({std::move((*keys_)[i]), std::string(value), kind});
    return;
  }
  const bool csv = t_->format_ == Format::csv;
  const std::string_view lead = t_->lead_[i];
  if (kind == Kind::text) {
    // Most texts (names, times) need neither quotes in CSV nor escapes in JSON.
    const bool plain = std::none_of(value.begin(), value.end(), [csv](char c) {
      const auto u = static_cast<unsigned char>(c);
      return csv ? c == ',' || c == '"' || c == '\n' || c == '\r'
                 : c == '"' || c == '\\' || u < 0x20 || u >= 0x80;
    });
    if (!plain) {
      write(lead);
      // csv_text and json_text append to the string directly, so the buffered bytes, this value's
      // lead among them, must get there before them.
      flush();
      csv ? csv_text(*text_, value) : json_text(*text_, value);
      return;
    }
  } else if (kind == Kind::boolean && csv) {
    value = value == "true" ? "1" : "0";
  } else if (kind == Kind::empty && !csv) {
    value = "null";
  }
  const bool quoted = kind == Kind::text && !csv;
  // The lead, the value and its quotes copied at once where they fit, as most do.
  if (lead.size() + value.size() + 2 > buf_.size() - n_) {
    write(lead);
    if (quoted) write("\"");
    write(value);
    if (quoted) write("\"");
    return;
  }
  char* at = buf_.data() + n_;
  if (lead.size() == 1) {
    *at++ = lead[0];
  } else {
    std::memcpy(at, lead.data(), lead.size());
    at += lead.size();
  }
  if (quoted) *at++ = '"';
  if (!value.empty()) std::memcpy(at, value.data(), value.size());
  at += value.size();
  if (quoted) *at++ = '"';
  n_ = static_cast<std::size_t>(at - buf_.data());
}

// On success the column is used up but n_ is not moved: the caller must print at the returned
// place and then set n_ to the end of its number. On nullptr nothing has changed, so the caller
// can hand the value to put(), which writes the lead itself.
char* RowText::Row::number_at(std::size_t room) {
  if (!text_ || i_ >= t_->lead_.size()) return nullptr;
  const std::string& lead = t_->lead_[i_];
  if (lead.size() + room > buf_.size() - n_) return nullptr;
  ++i_;
  char* at = buf_.data() + n_;
  if (lead.size() == 1) {
    *at++ = lead[0];
  } else {
    std::memcpy(at, lead.data(), lead.size());
    at += lead.size();
  }
  return at;
}

void RowText::Row::put_count(std::int64_t k) {
  constexpr std::size_t room = 20;  // -9223372036854775808
  char b[room];
  char* at = number_at(room);
  // Taken when gathering fields, when the buffer is short of room, or when the columns are used
  // up, in which case put() ends in the exception.
  if (!at) return put({b, std::to_chars(b, b + room, k).ptr});
  n_ = static_cast<std::size_t>(std::to_chars(at, at + room, k).ptr - buf_.data());
}

template <int Decimals>
void RowText::Row::put_fixed(double v) {
  constexpr auto room = static_cast<std::size_t>(numtext::max_fixed_chars);
  char b[room];
  char* at = number_at(room);
  if (!at) return put({b, fixed_to<Decimals>(b, v)});
  n_ = static_cast<std::size_t>(fixed_to<Decimals>(at, v) - buf_.data());
}
// The template's body is visible only here, so the two forms that other sources may call are
// instantiated explicitly; another number of decimals needs a line of its own.
template void RowText::Row::put_fixed<3>(double);
template void RowText::Row::put_fixed<4>(double);

void RowText::Row::end() {
  if (!text_) return;
  // The opening brace is part of the first column's lead, so a row without values has none yet and
  // needs both.
  if (t_->format_ == Format::json) write(i_ == 0 ? "{}" : "}");
  write("\n");
  flush();
}

void summary_row(RowText::Row& f, const SiteText& site, const Summary& s, const Style& style) {
  const auto frac = [&](std::int64_t k) {
    // None and all (most cells of a grid are usable at every epoch) need no formatting.
    if (!s.epochs || k == 0) return f.put("0.0000");
    if (k == s.epochs) return f.put("1.0000");
    f.put_fixed<4>(static_cast<double>(k) / static_cast<double>(s.epochs));
  };
  f.put(site.name, Kind::text);
  f.put(site.lat_deg);
  f.put(site.lon_deg);
  f.put(site.hgt_m);
  f.put_count(s.epochs);
  // With no epochs there is no mean, minimum or maximum, so three empty values hold their columns,
  // whereas the fractions still read 0.0000.
  if (s.epochs) {
    f.put_fixed<3>(static_cast<double>(s.sum_in_view) / static_cast<double>(s.epochs));
    f.put_count(s.min_in_view);
    f.put_count(s.max_in_view);
  } else {
    f.put("", Kind::empty);
    f.put("", Kind::empty);
    f.put("", Kind::empty);
  }
  frac(s.pdop_le_max);
  frac(s.ge_min);
  frac(s.ge_8);
  // The time has a meaning only together with a worst PDOP, so both columns are filled or both
  // left empty.
  if (s.worst_pdop) {
    f.put_fixed<3>(*s.worst_pdop);
    char buf[cmdline::TimeFormat::max_chars];
    f.put({buf, style.tf.write(buf, s.worst_pdop_time)}, Kind::text);
  } else {
    f.put("", Kind::empty);
    f.put("", Kind::empty);
  }
  f.put_count(s.lacking_orbits);
}

void summary_row(RowText::Row& row, const Site& site, const Summary& s, const Style& style) {
  // The SiteDigits temporary owns the coordinate text and lives until the call returns, which is
  // as long as the views in its SiteText are used.
  summary_row(row, SiteDigits(site).text(), s, style);
}

std::vector<Field> summary_fields(const Site& site, const Summary& s, const Style& style) {
  return RowText::fields(columns(Report::summary, style),
                         [&](RowText::Row& row) { summary_row(row, site, s, style); });
}

// Spells out its keys instead of taking them from columns(Report::windows), so the names and their
// order have to be kept equal in both places by hand.
std::vector<Field> window_fields(const Window& w, const Style& style) {
  return {
      {time_key("start", style), style.tf.text(w.start), Kind::text},
      {time_key("end", style), style.tf.text(w.end), Kind::text},
      num("duration_s", trimmed(gnss::diff(w.end, w.start))),
      num("epochs", std::to_string(w.epochs)),
      num("min_in_view", std::to_string(w.min_in_view)),
      num("worst_pdop", fixed(w.worst_pdop, 3)),
  };
}

std::string shortest(double v) {
  char buf[shortest_chars];
  return {buf, write_shortest(buf, v)};
}

char* write_shortest(char* out, double v) {
  // The longest shortest form of a double is 24 characters.
  static_assert(shortest_chars >= 24);
  // to_chars without a precision gives the fewest digits that read back as the same double,
  // independent of the locale: 0.1 gives "0.1". It writes no terminator, so callers need the
  // returned end.
  return std::to_chars(out, out + shortest_chars, v).ptr;
}

}  // namespace elvkit::skyplan
