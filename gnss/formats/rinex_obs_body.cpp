// The observation body in two passes. The first walks the lines in order: it finds every
// epoch line and the records under it, applies events, reports damage and resumes at the
// next epoch line. The second parses the values of the records into the arrays, epoch by
// epoch, in pieces that may run at once: each piece writes rows of its own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "formats/rinex_obs_reader.hpp"
#include "formats/text_fields.hpp"

namespace elvkit::gnss::obs {

namespace {

using text::field_at;
using text::trim;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Observation fields: F14.3 value, loss-of-lock digit, strength digit.
constexpr std::size_t field_width = 16;
constexpr std::size_t value_width = 14;
// RINEX 2: five fields on a line, twelve satellites on an epoch line.
constexpr std::size_t fields_per_line2 = 5;
constexpr std::size_t sats_per_line2 = 12;
// Pieces of the second pass hold about this many bytes of records: small enough to spread
// a day over many threads, large enough that a piece's start costs nothing.
constexpr std::size_t piece_bytes = std::size_t{1} << 20;

struct Line {
  std::string_view text;  // without its line feed and a carriage return before it
  std::size_t begin = 0;  // offset of its first byte
  std::size_t number = 0;
  bool terminated = true;  // ended by a line feed
};

class Lines {
 public:
  Lines(std::string_view text, std::size_t pos, std::size_t number)
      : text_(text), pos_(pos), number_(number) {}
  bool next(Line& l) {
    if (pos_ >= text_.size()) return false;
    const void* nl = std::memchr(text_.data() + pos_, '\n', text_.size() - pos_);
    const std::size_t end =
        nl == nullptr ? text_.size()
                      : static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data());
    l.text = text_.substr(pos_, end - pos_);
    if (!l.text.empty() && l.text.back() == '\r') l.text.remove_suffix(1);
    l.begin = pos_;
    l.number = number_++;
    l.terminated = nl != nullptr;
    pos_ = nl == nullptr ? text_.size() : end + 1;
    return true;
  }
  // Puts l back, to be read again by the next call.
  void unread(const Line& l) {
    pos_ = l.begin;
    number_ = l.number;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
  std::size_t number_;
};

// A satellite record found by the first pass: RINEX 3 one line, RINEX 2 its lines.
// Offsets and line numbers fit 32 bits: the text is at most max_input_bytes.
struct Rec {
  std::uint32_t begin = 0, end = 0;  // its bytes in the text
  std::uint32_t line = 0;
  std::int16_t key = 0;
};

struct EpochRef {
  std::size_t first_rec = 0, n_rec = 0;
  std::size_t layout = 0;
};

// Per system, the signal each code position of a record fills, -1 when not read.
struct Layout {
  std::array<std::vector<int>, n_systems> signal;
  std::array<std::vector<double>, n_systems> factor;  // empty: all 1
};

struct SlipEpoch {
  Time time;
  std::size_t first_rec = 0, n_rec = 0;
  std::size_t layout = 0;
};

bool is_blank_range(std::string_view s, std::size_t from, std::size_t to) {
  return text::is_blank(field_at(s, from, to - from));
}

// Satellite key of three characters (blank system: GPS, as RINEX 2 writes it), -1 if none.
int key_of(const char* p) {
  const int s = system_index(p[0] == ' ' ? 'G' : p[0]);
  if (s < 0) return -1;
  int prn = 0;
  if (p[1] == ' ') {
    prn = 0;
  } else if (text::is_digit(p[1])) {
    prn = p[1] - '0';
  } else {
    return -1;
  }
  if (!text::is_digit(p[2])) return -1;
  prn = prn * 10 + (p[2] - '0');
  if (prn == 0) return -1;
  return s * 100 + prn;
}

// A whole number in a fixed field, spaces around, no sign; nullopt blank or not one.
std::optional<int> int_field(std::string_view line, std::size_t col, std::size_t width) {
  return text::parse_int(field_at(line, col, width));
}

// Seconds "ss.sssssss": whole seconds and the fraction, exact to the digits written.
bool read_seconds(std::string_view f, double& whole, double& frac) {
  f = trim(f);
  const std::size_t dot = f.find('.');
  const std::string_view ip = f.substr(0, dot);
  const std::string_view fp =
      dot == std::string_view::npos ? std::string_view{} : f.substr(dot + 1);
  if (ip.empty() || ip.size() > 2 || fp.size() > 12) return false;
  int s = 0;
  for (const char c : ip) {
    if (!text::is_digit(c)) return false;
    s = s * 10 + (c - '0');
  }
  std::int64_t n = 0;
  double scale = 1.0;
  for (const char c : fp) {
    if (!text::is_digit(c)) return false;
    n = n * 10 + (c - '0');
    scale *= 10.0;
  }
  whole = s;
  frac = static_cast<double>(n) / scale;
  return true;
}

enum class Value { number, blank, bad };

// One F14.3 field of avail characters (fewer than 14 where the line ends): the exact value
// of its digits as thousandths, converted once; anything else through the exact decimal
// reader.
inline Value read_value(const char* f, std::size_t avail, double factor, double& out) {
  if (avail >= value_width && f[10] == '.') {
    const unsigned d1 = static_cast<unsigned char>(f[11]) - unsigned{'0'};
    const unsigned d2 = static_cast<unsigned char>(f[12]) - unsigned{'0'};
    const unsigned d3 = static_cast<unsigned char>(f[13]) - unsigned{'0'};
    if (d1 <= 9 && d2 <= 9 && d3 <= 9) {
      int i = 0;
      while (i < 10 && f[i] == ' ')
        ++i;
      const bool negative = i < 10 && f[i] == '-';
      if (negative) ++i;
      std::int64_t n = 0;
      bool digits = true;
      for (; i < 10; ++i) {
        const unsigned d = static_cast<unsigned char>(f[i]) - unsigned{'0'};
        if (d > 9) {
          digits = false;
          break;
        }
        n = n * 10 + d;
      }
      if (digits) {
        n = n * 1000 + d1 * 100 + d2 * 10 + d3;
        // At most 13 digits: an exact double, and so is the divisor (10^3 to 10^6), so the
        // one division rounds correctly.
        const double v = static_cast<double>(n) / (1000.0 * factor);
        out = negative ? -v : v;
        return Value::number;
      }
    }
  }
  const std::string_view t = trim(std::string_view(f, std::min(avail, value_width)));
  if (t.empty()) return Value::blank;
  // Values stand right-aligned in their 14 columns: one the line's end cuts is no value.
  if (avail < value_width) return Value::bad;
  const auto v = text::parse_number(t);
  if (!v) return Value::bad;
  out = *v / factor;
  return Value::number;
}

// A loss-of-lock or strength digit: blank is 0; false for any other character.
inline bool read_digit(char c, std::uint8_t& out) {
  if (c == ' ') {
    out = 0;
    return true;
  }
  const unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
  if (d > 9) return false;
  out = static_cast<std::uint8_t>(d);
  return true;
}

// The fields of one record, one callback per code position with a value or digits.
// RINEX 3: one line, fields from column 3. RINEX 2: five fields a line from column 0.
// factors: per code position the scale factor its values are written with, or empty.
template <typename Each>
void for_each_field(std::string_view rec, bool rinex2, std::size_t n_codes,
                    const std::vector<double>& factors, Each&& each, std::string& trouble) {
  std::size_t k = 0;
  std::string_view rest = rec;
  while (k < n_codes) {
    std::string_view line;
    std::size_t col = 0;
    std::size_t count = n_codes - k;
    if (rinex2) {
      const std::size_t nl = rest.find('\n');
      line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      count = std::min(count, fields_per_line2);
    } else {
      line = rest;
      col = 3;
    }
    for (std::size_t i = 0; i < count; ++i, ++k, col += field_width) {
      if (col >= line.size()) continue;
      const std::size_t avail = line.size() - col;
      const char* f = line.data() + col;
      double v = nan;
      const Value got = read_value(f, avail, factors.empty() ? 1.0 : factors[k], v);
      std::uint8_t lli = 0, ssi = 0;
      const bool lli_ok = avail <= value_width || read_digit(f[value_width], lli);
      const bool ssi_ok = avail <= value_width + 1 || read_digit(f[value_width + 1], ssi);
      if (got == Value::bad || !lli_ok || !ssi_ok) {
        if (trouble.empty()) {
          trouble = "field " + std::to_string(k + 1) +
                    " not read: " + text::quoted(line.substr(col, field_width));
        }
        if (got == Value::bad) continue;
      }
      if (got == Value::blank && lli == 0 && ssi == 0) continue;
      each(k, got == Value::number ? v : nan, lli, ssi);
    }
    if (!rinex2) {
      if (col < line.size() && !text::is_blank(line.substr(col)) && trouble.empty()) {
        trouble = "more fields than the header's " + std::to_string(n_codes) + " types";
      }
      break;
    }
    if (rest.empty() && rinex2) break;
  }
}

class Body {
 public:
  Body(std::string_view text, std::size_t body, std::size_t body_line, ObsData& data,
       const ObsReadOptions& options, ProblemSink& problems)
      : text_(text),
        lines_(text, body, body_line),
        data_(data),
        options_(options),
        problems_(problems),
        header_(data.header) {
    for (const System s : options.systems)
      wanted_[static_cast<std::size_t>(system_index(letter(s)))] = true;
    if (options.systems.empty()) wanted_.fill(true);
    add_layout();
  }

  void scan(bool rinex2);
  void fill(std::vector<ProblemSink>& sinks);
  void slips();
  // The text is the reader's own and may be let go piece by piece once read.
  void release_text() { release_ = true; }

 private:
  void add_layout();
  void problem(std::size_t line, std::string what) {
    problems_.add({data_.name, line, std::move(what)});
  }
  std::size_t n_codes(int key) const {
    return layouts_[current_].signal[static_cast<std::size_t>(key / 100)].size();
  }
  // Starts or continues a run of lines outside any epoch.
  void stray(const Line& l) {
    if (!in_stray_)
      problem(l.number, "not an epoch line, skipped up to the next one: " +
                            text::quoted(l.text.substr(0, 40)));
    in_stray_ = true;
  }
  bool epoch_time(const Calendar& c, double frac, Time& t) {
    const auto g = to_gps(c, frac, header_.time_system, header_.leap_seconds);
    if (!g) return false;
    t = *g;
    return true;
  }
  void event(int flag, std::optional<Time> t, std::size_t line, std::size_t count, bool rinex2);
  void scan3();
  void scan2();
  bool epoch_time2(const Line& l, int flag, std::optional<Time>& t);
  double epoch_clock(const Line& l);
  bool sat_list2(const Line& l, std::size_t n, std::vector<int>& keys);
  bool records2(std::size_t epoch_line, const std::vector<int>& keys);
  // Keeps the records of an epoch read so far (first at first_rec), or drops them.
  void close_epoch(int flag, Time t, double clock, std::size_t first_rec);
  void release_piece(std::size_t first_epoch, std::size_t end_epoch);

  std::string_view text_;
  Lines lines_;
  ObsData& data_;
  const ObsReadOptions& options_;
  ProblemSink& problems_;
  ObsHeader header_;  // in force at the line being read
  std::array<bool, n_systems> wanted_{};
  std::vector<Layout> layouts_;
  std::size_t current_ = 0;
  std::map<std::string, int, std::less<>> signal_of_;
  std::vector<std::string> signal_codes_;
  std::vector<Rec> recs_;
  std::vector<EpochRef> epochs_;
  std::vector<SlipEpoch> slip_epochs_;
  std::array<std::uint32_t, n_keys> seen_{};  // epoch stamp of each key, for duplicates
  std::uint32_t stamp_ = 0;
  std::array<bool, n_keys> present_{};
  bool in_stray_ = false;
  bool rinex2_ = false;
  bool release_ = false;
};

void Body::add_layout() {
  Layout l;
  for (const ObsTypes& t : header_.obs_types) {
    const auto si = static_cast<std::size_t>(system_index(letter(t.system)));
    std::vector<int>& sig = l.signal[si];
    sig.clear();
    for (const std::string& code : t.codes) {
      const bool wanted = wanted_[si] && (options_.codes.empty() ||
                                          std::find(options_.codes.begin(), options_.codes.end(),
                                                    code) != options_.codes.end());
      if (!wanted) {
        sig.push_back(-1);
        continue;
      }
      auto it = signal_of_.find(code);
      if (it == signal_of_.end()) {
        it = signal_of_.emplace(code, static_cast<int>(signal_codes_.size())).first;
        signal_codes_.push_back(code);
      }
      sig.push_back(it->second);
    }
    for (const ScaleFactor& f : header_.scale_factors) {
      if (f.system != t.system || f.factor == 1) continue;
      std::vector<double>& fac = l.factor[si];
      fac.resize(t.codes.size(), 1.0);
      for (std::size_t k = 0; k < t.codes.size(); ++k)
        if (f.codes.empty() ||
            std::find(f.codes.begin(), f.codes.end(), t.codes[k]) != f.codes.end())
          fac[k] = f.factor;
    }
  }
  layouts_.push_back(std::move(l));
  current_ = layouts_.size() - 1;
}

void Body::close_epoch(int flag, Time t, double clock, std::size_t first_rec) {
  const std::size_t n = recs_.size() - first_rec;
  if (flag == 6) {
    slip_epochs_.push_back({t, first_rec, n, current_});
    return;
  }
  for (std::size_t i = first_rec; i < recs_.size(); ++i)
    present_[static_cast<std::size_t>(recs_[i].key)] = true;
  epochs_.push_back({first_rec, n, current_});
  data_.time.push_back(t);
  data_.flag.push_back(static_cast<std::uint8_t>(flag));
  data_.clock_offset_s.push_back(clock);
}

void Body::event(int flag, std::optional<Time> t, std::size_t line, std::size_t count,
                 bool rinex2) {
  ObsEvent e;
  e.flag = flag;
  e.time = t;
  e.line = line;
  e.next_epoch = data_.time.size();
  HeaderBuilder builder(header_, data_.name, problems_);
  Line l;
  for (std::size_t i = 0; i < count; ++i) {
    if (!lines_.next(l)) {
      problem(line, "the file ends inside the event's " + std::to_string(count) +
                        " records: " + std::to_string(i) + " read");
      break;
    }
    const bool is_epoch = rinex2 ? false : (!l.text.empty() && l.text[0] == '>');
    if (is_epoch) {
      problem(line, "the event says " + std::to_string(count) + " records and " +
                        std::to_string(i) + " follow");
      lines_.unread(l);
      break;
    }
    std::string_view r = l.text;
    while (!r.empty() && r.back() == ' ')
      r.remove_suffix(1);
    e.records.emplace_back(r);
    builder.line(l.text, l.number);
  }
  if (!e.records.empty()) {
    builder.finish();
    e.header = header_;
    if (builder.take_types_changed()) add_layout();
  }
  data_.events.push_back(std::move(e));
}

void Body::scan(bool rinex2) {
  rinex2_ = rinex2;
  if (rinex2) {
    scan2();
  } else {
    scan3();
  }
  // The columns: every satellite with an epoch, in key order, which is SatId order.
  for (int k = 0; k < n_keys; ++k)
    if (present_[static_cast<std::size_t>(k)]) data_.sats.push_back(sat_of_key(k));
}

void Body::scan3() {
  Line l;
  while (lines_.next(l)) {
    const std::string_view s = l.text;
    if (s.empty() || s[0] != '>') {
      if (!text::is_blank(s)) stray(l);
      continue;
    }
    in_stray_ = false;
    // > yyyy mm dd hh mm ss.sssssss  f nnn      clock (RINEX 3 and 4 epoch line)
    const auto flag = int_field(s, 31, 1);
    const auto count = int_field(s, 32, 3);
    if (!flag || *flag > 6 || !count) {
      problem(l.number, "epoch line not read (flag or satellite count): " + text::quoted(s));
      in_stray_ = true;
      continue;
    }
    std::optional<Time> t;
    if (!(*flag >= 2 && *flag <= 5 && is_blank_range(s, 1, 29))) {
      const auto y = int_field(s, 2, 4);
      const auto mo = int_field(s, 7, 2);
      const auto d = int_field(s, 10, 2);
      const auto h = int_field(s, 13, 2);
      const auto mi = int_field(s, 16, 2);
      double whole = 0.0, frac = 0.0;
      Time tt;
      if (!y || !mo || !d || !h || !mi || !read_seconds(field_at(s, 18, 11), whole, frac) ||
          !epoch_time(Calendar{*y, *mo, *d, *h, *mi, whole}, frac, tt)) {
        problem(l.number, "epoch line not read (time): " + text::quoted(s));
        in_stray_ = true;
        continue;
      }
      t = tt;
    }
    if (*flag >= 2 && *flag <= 5) {
      event(*flag, t, l.number, static_cast<std::size_t>(*count), false);
      continue;
    }
    double clock = nan;
    const std::string_view cf = trim(field_at(s, 41, 40));
    if (!cf.empty()) {
      if (const auto c = text::parse_number(cf)) {
        clock = *c;
      } else {
        problem(l.number, "receiver clock offset not read: " + text::quoted(cf));
      }
    }
    const std::size_t epoch_line = l.number;
    const std::size_t first = recs_.size();
    ++stamp_;
    for (int i = 0; i < *count; ++i) {
      Line r;
      if (!lines_.next(r)) {
        problem(epoch_line, "the file ends inside the epoch: " + std::to_string(i) + " of " +
                                std::to_string(*count) + " satellites read");
        break;
      }
      const std::string_view rs = r.text;
      if (!rs.empty() && rs[0] == '>') {
        problem(epoch_line, "the epoch says " + std::to_string(*count) + " satellites and " +
                                std::to_string(i) + " follow");
        lines_.unread(r);
        break;
      }
      const int key = rs.size() >= 3 ? key_of(rs.data()) : -1;
      if (key < 0) {
        problem(r.number, "no satellite at the start of the line, skipped: " +
                              text::quoted(rs.substr(0, 20)));
        continue;
      }
      if (!wanted_[static_cast<std::size_t>(key / 100)]) continue;
      if (seen_[static_cast<std::size_t>(key)] == stamp_) {
        problem(r.number, to_string(sat_of_key(key)) + " twice in the epoch: the first kept");
        continue;
      }
      seen_[static_cast<std::size_t>(key)] = stamp_;
      recs_.push_back({static_cast<std::uint32_t>(r.begin),
                       static_cast<std::uint32_t>(r.begin + rs.size()),
                       static_cast<std::uint32_t>(r.number), static_cast<std::int16_t>(key)});
    }
    close_epoch(*flag, t.value_or(Time{}), clock, first);
  }
}

// A RINEX 2 epoch line: " yy mm dd hh mm ss.sssssss  f nnn", or blank time with an event
// flag.
bool is_epoch2(std::string_view s) {
  if (s.size() < 32 || s[0] != ' ' || !text::is_digit(s[28])) return false;
  if (s[18] == '.' && text::is_digit(s[2]) && s[3] == ' ' && text::is_digit(s[5]) &&
      text::is_digit(s[8]) && text::is_digit(s[11]) && text::is_digit(s[14]))
    return true;
  return s[28] >= '2' && s[28] <= '5' && text::is_blank(s.substr(0, 26));
}

// The time of a RINEX 2 epoch line into t, none for an event without one; false (after
// saying so) when it does not read.
bool Body::epoch_time2(const Line& l, int flag, std::optional<Time>& t) {
  const std::string_view s = l.text;
  if (flag >= 2 && flag <= 5 && is_blank_range(s, 0, 26)) return true;
  const auto yy = int_field(s, 1, 2);
  const auto mo = int_field(s, 4, 2);
  const auto d = int_field(s, 7, 2);
  const auto h = int_field(s, 10, 2);
  const auto mi = int_field(s, 13, 2);
  double whole = 0.0, frac = 0.0;
  Time tt;
  if (!yy || !mo || !d || !h || !mi || !read_seconds(field_at(s, 15, 11), whole, frac) ||
      !epoch_time(Calendar{*yy < 80 ? 2000 + *yy : 1900 + *yy, *mo, *d, *h, *mi, whole}, frac,
                  tt)) {
    problem(l.number, "epoch line not read (time): " + text::quoted(s));
    return false;
  }
  t = tt;
  return true;
}

// The receiver clock offset of an epoch line, seconds; NaN when blank or not read.
double Body::epoch_clock(const Line& l) {
  double clock = nan;
  const std::string_view cf = trim(field_at(l.text, 68, 40));
  if (!cf.empty()) {
    if (const auto c = text::parse_number(cf)) {
      clock = *c;
    } else {
      problem(l.number, "receiver clock offset not read: " + text::quoted(cf));
    }
  }
  return clock;
}

// The n satellites of a RINEX 2 epoch (l its epoch line) into keys, -1 for one not read:
// twelve on the epoch line, twelve on each continuation line. False when the list is cut.
bool Body::sat_list2(const Line& l, std::size_t n, std::vector<int>& keys) {
  const std::size_t epoch_line = l.number;
  keys.clear();
  std::string_view list_line = l.text;
  Line cont;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && i % sats_per_line2 == 0) {
      if (!lines_.next(cont)) {
        problem(epoch_line, "the file ends inside the epoch's satellite list");
        return false;
      }
      if (!is_blank_range(cont.text, 0, 32) || is_epoch2(cont.text)) {
        problem(epoch_line, "the epoch says " + std::to_string(n) + " satellites and lists " +
                                std::to_string(i));
        lines_.unread(cont);
        return false;
      }
      list_line = cont.text;
    }
    const std::size_t col = 32 + 3 * (i % sats_per_line2);
    const std::string_view id = field_at(list_line, col, 3);
    int key = -1;
    if (id.size() == 3) key = key_of(id.data());
    if (key < 0) {
      problem(epoch_line,
              "satellite " + std::to_string(i + 1) + " of the epoch not read: " + text::quoted(id));
    }
    keys.push_back(key);
  }
  return true;
}

// The records of the epoch's satellites (keys) after its list, kept for the wanted ones.
// False when the epoch's records end early and the epoch is dropped.
bool Body::records2(std::size_t epoch_line, const std::vector<int>& keys) {
  const std::size_t n = keys.size();
  // Every record has the same number of lines: one list for every system.
  std::size_t n_types = 0;
  for (const std::vector<int>& sig : layouts_[current_].signal)
    n_types = std::max(n_types, sig.size());
  const std::size_t n_lines =
      std::max<std::size_t>(1, (n_types + fields_per_line2 - 1) / fields_per_line2);
  ++stamp_;
  bool cut = false, short_epoch = false;
  for (std::size_t i = 0; i < n && !cut && !short_epoch; ++i) {
    Rec rec;
    for (std::size_t j = 0; j < n_lines; ++j) {
      Line r;
      if (!lines_.next(r)) {
        problem(epoch_line, "the file ends inside the epoch: " + std::to_string(i) + " of " +
                                std::to_string(n) + " satellites read");
        cut = true;
        break;
      }
      if (is_epoch2(r.text)) {
        problem(epoch_line, "the epoch's records end early at line " + std::to_string(r.number) +
                                ": epoch skipped");
        lines_.unread(r);
        short_epoch = true;
        break;
      }
      if (j == 0) {
        rec.begin = static_cast<std::uint32_t>(r.begin);
        rec.line = static_cast<std::uint32_t>(r.number);
      }
      rec.end = static_cast<std::uint32_t>(r.begin + r.text.size());
    }
    // A record the end cuts keeps the fields of its lines before the cut.
    if (short_epoch || (cut && rec.end == 0)) break;
    const int key = keys[i];
    if (key < 0 || !wanted_[static_cast<std::size_t>(key / 100)]) continue;
    if (seen_[static_cast<std::size_t>(key)] == stamp_) {
      problem(rec.line, to_string(sat_of_key(key)) + " twice in the epoch: the first kept");
      continue;
    }
    seen_[static_cast<std::size_t>(key)] = stamp_;
    rec.key = static_cast<std::int16_t>(key);
    recs_.push_back(rec);
  }
  return !short_epoch;
}

void Body::scan2() {
  Line l;
  std::vector<int> keys;
  while (lines_.next(l)) {
    const std::string_view s = l.text;
    if (!is_epoch2(s)) {
      if (!text::is_blank(s)) stray(l);
      continue;
    }
    in_stray_ = false;
    const auto flag = int_field(s, 28, 1);
    const auto count = int_field(s, 29, 3);
    if (!flag || *flag > 6 || !count) {
      problem(l.number, "epoch line not read (flag or satellite count): " + text::quoted(s));
      in_stray_ = true;
      continue;
    }
    std::optional<Time> t;
    if (!epoch_time2(l, *flag, t)) {
      in_stray_ = true;
      continue;
    }
    if (*flag >= 2 && *flag <= 5) {
      event(*flag, t, l.number, static_cast<std::size_t>(*count), true);
      continue;
    }
    const double clock = epoch_clock(l);
    if (!sat_list2(l, static_cast<std::size_t>(*count), keys)) {
      in_stray_ = true;
      continue;
    }
    const std::size_t first = recs_.size();
    if (!records2(l.number, keys)) {
      recs_.resize(first);
      continue;
    }
    close_epoch(*flag, t.value_or(Time{}), clock, first);
  }
}

void Body::fill(std::vector<ProblemSink>& sinks) {
  const std::size_t n_epochs = epochs_.size();
  const std::size_t n_sats = data_.sats.size();
  std::array<int, n_keys> column{};
  for (std::size_t j = 0; j < n_sats; ++j) {
    const SatId s = data_.sats[j];
    column[static_cast<std::size_t>(system_index(letter(s.system)) * 100 + s.prn)] =
        static_cast<int>(j);
  }
  const std::size_t cells = n_epochs * n_sats;
  // Left unset here: each piece sets its own rows, so that the arrays' memory is first
  // touched where it is filled.
  data_.signals.resize(signal_codes_.size());
  for (std::size_t i = 0; i < signal_codes_.size(); ++i) {
    ObsSignal& sig = data_.signals[i];
    sig.code = signal_codes_[i];
    sig.values.resize(cells);
    sig.lli.resize(cells);
    sig.ssi.resize(cells);
  }
  if (n_epochs == 0) return;

  // Pieces of about piece_bytes of records each, cut at epochs.
  std::vector<std::size_t> cuts{0};
  std::size_t bytes = 0;
  for (std::size_t e = 0; e < n_epochs; ++e) {
    const EpochRef& ep = epochs_[e];
    if (ep.n_rec > 0) bytes += recs_[ep.first_rec + ep.n_rec - 1].end - recs_[ep.first_rec].begin;
    if (bytes >= piece_bytes && e + 1 < n_epochs) {
      cuts.push_back(e + 1);
      bytes = 0;
    }
  }
  cuts.push_back(n_epochs);
  const std::size_t n_pieces = cuts.size() - 1;
  sinks.resize(n_pieces);
  ObsSignal* const signals = data_.signals.data();
  for_each_index(options_.each, n_pieces, [&](std::size_t p) {
    ProblemSink& sink = sinks[p];
    std::string trouble;
    const std::size_t row0 = cuts[p] * n_sats, row1 = cuts[p + 1] * n_sats;
    for (ObsSignal& sig : data_.signals) {
      std::fill(sig.values.begin() + static_cast<std::ptrdiff_t>(row0),
                sig.values.begin() + static_cast<std::ptrdiff_t>(row1), nan);
      std::fill(sig.lli.begin() + static_cast<std::ptrdiff_t>(row0),
                sig.lli.begin() + static_cast<std::ptrdiff_t>(row1), std::uint8_t{0});
      std::fill(sig.ssi.begin() + static_cast<std::ptrdiff_t>(row0),
                sig.ssi.begin() + static_cast<std::ptrdiff_t>(row1), std::uint8_t{0});
    }
    for (std::size_t e = cuts[p]; e < cuts[p + 1]; ++e) {
      const EpochRef& ep = epochs_[e];
      const Layout& layout = layouts_[ep.layout];
      for (std::size_t r = ep.first_rec; r < ep.first_rec + ep.n_rec; ++r) {
        const Rec& rec = recs_[r];
        const auto key = static_cast<std::size_t>(rec.key);
        const std::vector<int>& sig = layout.signal[key / 100];
        const std::size_t cell = e * n_sats + static_cast<std::size_t>(column[key]);
        trouble.clear();
        for_each_field(
            text_.substr(rec.begin, rec.end - rec.begin), rinex2_, sig.size(),
            layout.factor[key / 100],
            [&](std::size_t k, double v, std::uint8_t lli, std::uint8_t ssi) {
              const int s = sig[k];
              if (s < 0) return;
              ObsSignal& out = signals[s];
              out.values[cell] = v;
              out.lli[cell] = lli;
              out.ssi[cell] = ssi;
            },
            trouble);
        if (!trouble.empty())
          sink.add({data_.name, rec.line, to_string(sat_of_key(rec.key)) + ": " + trouble});
      }
    }
    if (release_) release_piece(cuts[p], cuts[p + 1]);
  });
}

void Body::release_piece(std::size_t first_epoch, std::size_t end_epoch) {
  std::size_t from = text_.size(), to = 0;
  for (std::size_t e = first_epoch; e < end_epoch; ++e) {
    const EpochRef& ep = epochs_[e];
    if (ep.n_rec == 0) continue;
    from = std::min<std::size_t>(from, recs_[ep.first_rec].begin);
    to = std::max<std::size_t>(to, recs_[ep.first_rec + ep.n_rec - 1].end);
  }
  if (from >= to) return;
  // Whole pages inside the piece's records only: a page a neighbour also reads stays.
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(text_.data());
  const std::uintptr_t b = (base + from + page - 1) / page * page;
  const std::uintptr_t e = (base + to) / page * page;
  // The reader owns the text and reads no byte of the piece again: its pages go back.
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

void Body::slips() {
  std::string trouble;
  for (const SlipEpoch& se : slip_epochs_) {
    const Layout& layout = layouts_[se.layout];
    for (std::size_t r = se.first_rec; r < se.first_rec + se.n_rec; ++r) {
      const Rec& rec = recs_[r];
      const auto si = static_cast<std::size_t>(rec.key / 100);
      // The codes of the layout's system, by position, from the signal list.
      const std::vector<int>& sig = layout.signal[si];
      trouble.clear();
      for_each_field(
          text_.substr(rec.begin, rec.end - rec.begin), rinex2_, sig.size(), layout.factor[si],
          [&](std::size_t k, double v, std::uint8_t lli, std::uint8_t ssi) {
            if (sig[k] < 0) return;
            data_.slips.push_back({se.time, rec.line, sat_of_key(rec.key),
                                   signal_codes_[static_cast<std::size_t>(sig[k])], v, lli, ssi});
          },
          trouble);
      if (!trouble.empty()) problem(rec.line, to_string(sat_of_key(rec.key)) + ": " + trouble);
    }
  }
}

}  // namespace

void read_body(std::string_view text, std::size_t body, std::size_t body_line, ObsData& data,
               const ObsReadOptions& options, ProblemSink& problems,
               std::vector<ProblemSink>& value_problems, bool release_text) {
  // RINEX 3 and 4 epoch lines start with '>': the first line that is not blank tells which
  // body this is, whatever the version line says.
  bool rinex2 = data.header.version < 3.0;
  Lines probe(text, body, body_line);
  Line l;
  while (probe.next(l)) {
    if (text::is_blank(l.text)) continue;
    const bool looks3 = !l.text.empty() && l.text[0] == '>';
    if ((rinex2 && looks3) || (!rinex2 && is_epoch2(l.text))) {
      problems.add({data.name, l.number,
                    std::string("a RINEX ") + (looks3 ? "3/4" : "2") + " epoch line in a version " +
                        std::to_string(data.header.version).substr(0, 4) +
                        " file: the body is read as RINEX " + (looks3 ? "3/4" : "2")});
      rinex2 = !looks3;
    }
    break;
  }
  Body b(text, body, body_line, data, options, problems);
  if (release_text) b.release_text();
  b.scan(rinex2);
  // The slip records before the values: reading the values lets their text go.
  b.slips();
  b.fill(value_problems);
}

}  // namespace elvkit::gnss::obs
