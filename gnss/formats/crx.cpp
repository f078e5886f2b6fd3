// Compact RINEX (1.0 for RINEX 2, 3.0 for RINEX 3 and 4) decoded to the plain text it was made
// from. The format, from its public description:
// - two header lines of its own (CRINEX VERS / TYPE, CRINEX PROG / DATE), then the RINEX
//   header as it was;
// - per epoch, the epoch line with every satellite listed on it, given as a text difference
//   from the previous epoch line (a space: the character is unchanged; '&': it became a
//   space), or in full when it starts with '&' (1.0) or '>' (3.0);
// - a line with the receiver clock offset, then one line per satellite: each observation an
//   integer of the value's last printed digit, "n&v" starting an arc of differences of
//   order n with the value v, after that the n-th difference (lower orders while the arc is
//   young), an empty field a missing value; then the loss-of-lock and signal-strength
//   characters as a text difference from the satellite's previous ones;
// - epochs with an event flag above 1 and their special records as they were.
// A satellite missing from the previous epoch starts afresh: its arcs and flags are unset.
#include "formats/crx.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/internal/text.hpp"

namespace elvkit::gnss {

namespace crx {

namespace {

// The highest difference order an "n&" field may start: one digit.
constexpr int max_order = 9;
// Observation types of one system at most: RINEX 3 counts them in three digits.
constexpr int max_types = 999;
// Arcs followed at once, over the satellites of an epoch and the one before it (88 bytes
// each): a day of every system needs some 10,000; the bound keeps a small hostile file from
// holding gigabytes.
constexpr std::size_t max_arcs = std::size_t{1} << 19;
// Columns of the epoch line: where the satellite list starts, the event flag, the count.
struct EpochLayout {
  std::size_t sats;   // first column of the satellite list (0-based)
  std::size_t flag;   // the event flag's column
  std::size_t count;  // first of the three columns of the satellite count
  std::size_t head;   // columns kept before the clock in the plain epoch line
  std::size_t clock_column;
  std::size_t clock_width;  // F12.9 or F15.12: the unit of its integers is the last digit
};
constexpr EpochLayout layout_v1{32, 28, 29, 32, 68, 12};
constexpr EpochLayout layout_v3{41, 31, 32, 41, 41, 15};
// RINEX 2 writes 12 satellites on an epoch line and 5 observations on a data line.
constexpr std::size_t sats_per_line_v2 = 12;
constexpr std::size_t obs_per_line_v2 = 5;

// A value as the plain file prints it: F14.3, and the clock F12.9 or F15.12.
constexpr int value_width = 14;
constexpr int value_decimals = 3;

struct Arc {
  std::array<std::int64_t, max_order + 1> y{};  // y[k]: the k-th difference at the last epoch
  std::uint8_t order = 0;
  std::uint8_t filled = 0;  // values since the arc started, counted up to order
  bool active = false;
};

struct SatState {
  std::vector<Arc> arcs;
  std::string flags;
  std::uint64_t seen = 0;  // serial of the last data epoch it was in (0: never)
};

// One line of the input at a time, with its number; '\r' before '\n' dropped.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  // The next line, false at the end. ended: whether a '\n' closed it.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const char* start = text_.data() + pos_;
    const void* nl = std::memchr(start, '\n', text_.size() - pos_);
    std::size_t len = 0;
    if (nl == nullptr) {
      len = text_.size() - pos_;
      pos_ = text_.size();
      ended_ = false;
    } else {
      len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      pos_ += len + 1;
      ended_ = true;
    }
    if (len > 0 && start[len - 1] == '\r') --len;
    line = std::string_view(start, len);
    ++number_;
    return true;
  }
  // Whether the last line given had its '\n'.
  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] std::size_t number() const { return number_; }
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
  bool ended_ = true;
};

// The output text, written through a pointer into room made ahead (no per-field
// allocation), refused past the limit.
class Out {
 public:
  Out(std::size_t expected, std::size_t limit, const std::string& name)
      : limit_(limit), name_(name) {
    buf_.resize(std::min(expected, limit + 1));
  }
  // Room for n more bytes; throws once the text would pass the limit.
  char* room(std::size_t n) {
    if (used_ + n > buf_.size()) {
      if (used_ + n > limit_ + 1 + max_line_)
        throw InputError(name_, "decoded text larger than " + std::string(max_input_text));
      buf_.resize(std::min(std::max(used_ + n, buf_.size() * 2), limit_ + 1 + max_line_));
    }
    return buf_.data() + used_;
  }
  void commit(char* end) {
    used_ = static_cast<std::size_t>(end - buf_.data());
    if (used_ > limit_)
      throw InputError(name_, "decoded text larger than " + std::string(max_input_text));
  }
  void append(std::string_view s) {
    char* p = room(s.size() + 1);
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\n';
    commit(p + s.size() + 1);
  }
  [[nodiscard]] std::size_t size() const { return used_; }
  void rewind(std::size_t to) { used_ = to; }
  std::string take() {
    buf_.resize(used_);
    return std::move(buf_);
  }

 private:
  // The longest line written at once: a RINEX 3 line of 999 observations.
  static constexpr std::size_t max_line_ = 16 * 1024 + 64;
  std::string buf_;
  std::size_t used_ = 0;
  std::size_t limit_;
  const std::string& name_;
};

std::string_view trim_right(std::string_view s) {
  return elvkit::text::trim_right(s, " ");
}

std::string_view label_of(std::string_view line) {
  if (line.size() <= 60) return {};
  return trim_right(line.substr(60, 20));
}

// The integer in columns [from, from + n) of s, blanks around it allowed; -1 when there is
// none or it is not one.
int small_int(std::string_view s, std::size_t from, std::size_t n) {
  if (from >= s.size()) return -1;
  std::string_view f = s.substr(from, n);
  while (!f.empty() && f.front() == ' ')
    f.remove_prefix(1);
  f = trim_right(f);
  if (f.empty() || f.size() > 6) return -1;
  int v = 0;
  for (const char c : f) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Applies the text difference diff to ref in place: ' ' keeps, '&' blanks, anything else
// replaces; ref grows with diff.
void apply_text_diff(std::string& ref, std::string_view diff) {
  if (ref.size() < diff.size()) ref.resize(diff.size(), ' ');
  char* r = ref.data();
  for (std::size_t i = 0; i < diff.size(); ++i) {
    const char c = diff[i];
    if (c == ' ') continue;
    r[i] = c == '&' ? ' ' : c;
  }
}

// "00" to "99": two digits a division.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// 10^n.
constexpr std::int64_t pow10(int n) {
  return n == 0 ? 1 : 10 * pow10(n - 1);
}

// v as a fixed-point number of D digits after the point, right-aligned in W columns at p,
// with no zero before the point (".250", "-.250": as the plain files print it). False, and
// nothing written, when it does not fit. Written in place from the right, two digits at a
// time.
template <int W, int D>
bool put_fixed(char* p, std::int64_t v) {
  // W - 1 digits and the point; one digit fewer beside a minus sign.
  constexpr std::int64_t most = pow10(W - 1) - 1;
  constexpr std::int64_t least = -(pow10(W - 2) - 1);
  if (v > most || v < least) return false;
  std::memset(p, ' ', W);
  char* s = p + W;
  const bool neg = v < 0;
  auto a = static_cast<std::uint64_t>(neg ? -v : v);
  int d = D;
  for (; d >= 2; d -= 2) {
    const auto r = static_cast<std::size_t>(a % 100);
    a /= 100;
    s -= 2;
    s[0] = digit_pairs[2 * r];
    s[1] = digit_pairs[2 * r + 1];
  }
  if (d == 1) {
    *--s = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  *--s = '.';
  while (a >= 100) {
    const auto r = static_cast<std::size_t>(a % 100);
    a /= 100;
    s -= 2;
    s[0] = digit_pairs[2 * r];
    s[1] = digit_pairs[2 * r + 1];
  }
  if (a >= 10) {
    s -= 2;
    s[0] = digit_pairs[2 * a];
    s[1] = digit_pairs[2 * a + 1];
  } else if (a > 0) {
    *--s = static_cast<char>('0' + a);
  }
  if (neg) *--s = '-';
  return true;
}

// The receiver clock as RINEX 2 (F12.9) or RINEX 3 (F15.12) prints it.
bool put_clock(char* p, std::int64_t v, int version) {
  return version == 1 ? put_fixed<12, 9>(p, v) : put_fixed<15, 12>(p, v);
}

enum class FieldKind { missing, init, diff, bad };

struct Field {
  FieldKind kind = FieldKind::missing;
  int order = 0;
  std::int64_t value = 0;
};

// The numeric field at p, up to the next space or end: "" (missing), "[-]digits" or
// "n&[-]digits"; past 64 bits is bad. p is left past the space.
Field next_field(const char*& p, const char* end) {
  Field f;
  const char* q = p;
  if (q == end) return f;
  if (*q == ' ') {
    p = q + 1;
    return f;
  }
  f.kind = FieldKind::diff;
  if (end - q >= 2 && q[1] == '&') {
    f.kind = *q >= '0' && *q <= '9' ? FieldKind::init : FieldKind::bad;
    f.order = *q - '0';
    q += 2;
  }
  const bool neg = q != end && *q == '-';
  if (neg) ++q;
  const char* const digits = q;
  std::uint64_t a = 0;
  for (; q != end && *q != ' '; ++q) {
    const unsigned d = static_cast<unsigned char>(*q) - unsigned{'0'};
    if (d > 9) f.kind = FieldKind::bad;
    a = a * 10 + d;  // wraps only past 19 digits, which are refused below
  }
  // 19 digits never wrap; past them the field is bad anyway.
  const auto n = q - digits;
  if (n == 0 || n > 19 || a > std::uint64_t{INT64_MAX}) f.kind = FieldKind::bad;
  p = q == end ? q : q + 1;
  if (f.kind == FieldKind::bad) return f;
  f.value = neg ? -static_cast<std::int64_t>(a) : static_cast<std::int64_t>(a);
  return f;
}

// Adds the next field to the arc, in place; false (the arc then unset, its values
// meaningless) when a sum overflows.
bool advance(Arc& arc, std::int64_t d) {
  const int k = arc.filled < arc.order ? arc.filled : arc.order;
  std::int64_t* y = arc.y.data();
  y[k] = d;
  for (int j = k - 1; j >= 0; --j) {
    if (__builtin_add_overflow(y[j], y[j + 1], &y[j])) {
      arc.active = false;
      return false;
    }
  }
  if (arc.filled < arc.order) ++arc.filled;  // a value of order 0 arcs stays at 1
  return true;
}

class Decoder {
 public:
  Decoder(std::string_view crx, const std::string& name, std::vector<Problem>& problems,
          std::size_t limit)
      : lines_(crx),
        name_(name),
        problems_(problems),
        out_(expected_size(crx.size()), limit, name) {}

  Decoded run() {
    header();
    body();
    Decoded d;
    d.version = version_;
    d.truncated = truncated_;
    d.text = out_.take();
    return d;
  }

 private:
  static std::size_t expected_size(std::size_t n) { return n * 4 + 4096; }

  void problem(std::size_t line, std::string what) {
    add_problem(problems_, {name_, line, std::move(what)});
  }

  void header() {
    std::string_view line;
    if (!lines_.next(line) || line.size() < 80 || line.substr(20, 20) != "COMPACT RINEX FORMAT" ||
        label_of(line) != "CRINEX VERS   / TYPE")
      throw InputError(name_, "not compact RINEX: its first line is no CRINEX VERS / TYPE");
    const std::string_view v = trim_right(line.substr(0, 9));
    if (v == "1.0") {
      version_ = 1;
    } else if (v == "3.0") {
      version_ = 3;
    } else {
      throw InputError(
          name_, "compact RINEX version " + std::string(v) + " is not read (1.0 and 3.0 are)", 1);
    }
    layout_ = version_ == 1 ? &layout_v1 : &layout_v3;
    bool have_line = lines_.next(line);
    if (have_line && label_of(line) == "CRINEX PROG / DATE")
      have_line = lines_.next(line);
    else if (have_line)
      problem(lines_.number(), "no CRINEX PROG / DATE line: taken as a RINEX header line");
    for (; have_line; have_line = lines_.next(line)) {
      out_.append(line);
      header_record(line);
      if (label_of(line) == "END OF HEADER") return;
    }
    throw InputError(name_, "compact RINEX header without END OF HEADER");
  }

  // The observation types a header record (or a special record of an event) declares,
  // and the RINEX version, which must be the one the compact version holds.
  void header_record(std::string_view line) {
    const std::string_view label = label_of(line);
    if (label == "RINEX VERSION / TYPE") {
      // F9.2: the digits before the point.
      const std::string_view v = line.substr(0, std::min<std::size_t>(9, line.size()));
      const std::size_t first = v.find_first_not_of(' ');
      const std::size_t point = v.find('.');
      const int major = first < point && point != std::string_view::npos
                            ? small_int(v, first, point - first)
                            : -1;
      if (major >= 0 && (major == 2) != (version_ == 1))
        throw InputError(name_,
                         "compact RINEX " + std::string(version_ == 1 ? "1.0" : "3.0") +
                             " holds RINEX " + std::string(version_ == 1 ? "2" : "3 and 4") +
                             ", not " + std::string(trim_right(v.substr(first))),
                         lines_.number());
      return;
    }
    if (version_ == 1 && label == "# / TYPES OF OBSERV") {
      const int n = small_int(line, 0, 6);
      if (n >= 0) set_types(' ', n);
    } else if (version_ == 3 && label == "SYS / # / OBS TYPES" && !line.empty() && line[0] != ' ') {
      const int n = small_int(line, 3, 3);
      if (n >= 0) set_types(line[0], n);
    }
  }

  void set_types(char system, int n) {
    if (n > max_types) {
      problem(lines_.number(), std::to_string(n) + " observation types: more than " +
                                   std::to_string(max_types) + " not read");
      return;
    }
    // A satellite whose count of types changed starts afresh at its next record.
    types_[static_cast<unsigned char>(system)] = n;
  }

  // Every satellite starts afresh at its next epoch.
  void fresh_start() {
    serial_ += 2;
    let_go_of_the_absent();
    let_go_of_the_absent();
  }

  int types_of(char system) const {
    if (version_ == 1) return types_[static_cast<unsigned char>(' ')];
    return types_[static_cast<unsigned char>(system)];
  }

  // The index of the state of satellite id (a system letter and two digits, the first
  // of them maybe blank), -1 for what is no satellite.
  int sat_index(std::string_view id) {
    const auto c0 = static_cast<unsigned char>(id[0]);
    const char c1 = id[1];
    const char c2 = id[2];
    if ((c1 != ' ' && (c1 < '0' || c1 > '9')) || c2 < '0' || c2 > '9') return -1;
    const std::size_t key =
        c0 * 100U + static_cast<std::size_t>((c1 == ' ' ? 0 : c1 - '0') * 10 + (c2 - '0'));
    if (slot_.empty()) slot_.assign(256 * 100, -1);
    int& slot = slot_[key];
    if (slot < 0) {
      slot = static_cast<int>(sats_.size());
      sats_.emplace_back();
    }
    return slot;
  }

  // After an epoch: the arcs of the satellites of the epoch before that are not in it are
  // let go (they start afresh when they come back), so that what is held is the arcs of
  // one epoch's satellites.
  void let_go_of_the_absent() {
    for (const int i : prev_sats_) {
      SatState& st = sats_[static_cast<std::size_t>(i)];
      if (st.seen == serial_) continue;
      arcs_held_ -= st.arcs.size();
      std::vector<Arc>().swap(st.arcs);
    }
    prev_sats_.swap(cur_sats_);
    cur_sats_.clear();
  }

  // Whether line, decoded, is an epoch line: date and time columns of digits and blanks,
  // the event flag a digit.
  bool looks_like_epoch(std::string_view e) const {
    const EpochLayout& L = *layout_;
    if (e.size() < L.count + 3) return false;
    // Event flags are 0 to 6.
    if (e[L.flag] < '0' || e[L.flag] > '6') return false;
    if (version_ == 3 && e[0] != '>') return false;
    const std::size_t time_end = L.flag - 2;
    for (std::size_t i = 1; i < time_end; ++i) {
      const char c = e[i];
      if (c != ' ' && c != '.' && (c < '0' || c > '9')) return false;
    }
    return small_int(e, L.count, 3) >= 0 || trim_right(e.substr(L.count, 3)).empty();
  }

  // Whether a compact line gives its epoch line in full.
  bool is_full_epoch(std::string_view line) const {
    return !line.empty() && line[0] == (version_ == 1 ? '&' : '>');
  }

  void body() {
    std::string_view line;
    while (lines_.next(line)) {
      const std::size_t at = lines_.number();
      if (!lines_.ended()) {
        cut_short(false, "");
        return;
      }
      if (resync_) {
        if (!is_full_epoch(line)) {
          ++skipped_;
          continue;
        }
        if (skipped_ > 0)
          problem(at, std::to_string(skipped_) +
                          " lines skipped: decoding goes on at this epoch given in full");
        resync_ = false;
        skipped_ = 0;
      }
      if (!epoch(line, at)) return;
    }
    if (resync_ && skipped_ > 0)
      problem(lines_.number(), std::to_string(skipped_) +
                                   " lines skipped to the end: no epoch given in full after them");
  }

  // The next line of an epoch, false when the input ends before it or inside it.
  bool next_whole(std::string_view& line) { return lines_.next(line) && lines_.ended(); }

  // The epoch being read is cut short where (" before the clock line", ...): ran_out, the
  // input ended before the line it needs; else its last line has no end.
  void cut_short(bool ran_out, const std::string& where) {
    if (ran_out)
      problem(lines_.number() + 1, "file ends" + where + ": the epoch cut short is left out");
    else
      problem(lines_.number(),
              "last line without its end" + where + ": the epoch cut short is left out");
    truncated_ = true;
  }

  void lose_sync(std::size_t at, const std::string& why) {
    problem(at, why + ": lines skipped up to the next epoch given in full");
    resync_ = true;
    have_ref_ = false;
    fresh_start();
  }

  // One epoch from its compact epoch line on; false when the input ended inside it.
  bool epoch(std::string_view line, std::size_t at) {
    const EpochLayout& L = *layout_;
    std::string& e = scratch_epoch_;
    if (line.empty()) {
      // Never a difference: an epoch is never the one before it again.
      lose_sync(at, "blank line where an epoch line belongs");
      return true;
    }
    if (is_full_epoch(line)) {
      e.assign(line.size(), ' ');
      apply_text_diff(e, line);
      if (version_ == 1) e[0] = ' ';
    } else if (!have_ref_) {
      lose_sync(at, "epoch line given as a difference with no epoch line before it");
      return true;
    } else {
      e = ref_epoch_;
      apply_text_diff(e, line);
    }
    while (!e.empty() && e.back() == ' ')
      e.pop_back();
    if (!looks_like_epoch(e)) {
      lose_sync(at, "not an epoch line");
      return true;
    }
    const int flag = e[L.flag] - '0';
    const int count = std::max(0, small_int(e, L.count, 3));
    const std::size_t start = out_.size();
    if (flag > 1) return event(e, flag, count, start);
    ref_epoch_ = e;
    have_ref_ = true;
    // The satellites listed, three columns each.
    const std::string_view list = e.size() > L.sats ? std::string_view(e).substr(L.sats) : "";
    std::size_t n = list.size() / 3;
    if (n != static_cast<std::size_t>(count) || list.size() % 3 != 0)
      problem(at, std::to_string(count) + " satellites announced and " + std::to_string(n) +
                      " listed: the listed ones read");
    // The clock line.
    std::string_view clock_line;
    if (!next_whole(clock_line)) {
      out_.rewind(start);
      cut_short(lines_.at_end() && lines_.ended(), " before the clock line");
      return false;
    }
    ++serial_;
    bool clock_ok = false;
    std::int64_t clock = 0;
    clock_field(trim_right(clock_line), lines_.number(), clock_ok, clock);
    write_epoch_line(e, n, list, clock_ok, clock);
    for (std::size_t s = 0; s < n; ++s) {
      std::string_view data;
      if (!next_whole(data)) {
        out_.rewind(start);
        cut_short(lines_.at_end() && lines_.ended(), " after " + std::to_string(s) + " of " +
                                                         std::to_string(n) +
                                                         " satellite records of an epoch");
        return false;
      }
      satellite(list.substr(3 * s, 3), data, lines_.number());
    }
    let_go_of_the_absent();
    return true;
  }

  // An event epoch and its special records, as they were. Header records among them may
  // change the observation types.
  bool event(std::string_view e, int flag, int count, std::size_t start) {
    write_event_line(e);
    for (int i = 0; i < count; ++i) {
      std::string_view rec;
      if (!next_whole(rec)) {
        out_.rewind(start);
        cut_short(lines_.at_end() && lines_.ended(), " inside the special records of an event");
        return false;
      }
      out_.append(rec);
      if (flag == 4) header_record(rec);
    }
    return true;
  }

  void write_event_line(std::string_view e) {
    const EpochLayout& L = *layout_;
    if (version_ == 3 || e.size() <= L.sats + 3 * sats_per_line_v2) {
      out_.append(e);
      return;
    }
    // A RINEX 2 event line listing satellites (cycle slips) continues as data epochs do.
    write_epoch_line(e, (e.size() - L.sats) / 3, e.substr(L.sats), false, 0);
  }

  void clock_field(std::string_view c, std::size_t at, bool& ok, std::int64_t& value) {
    const char* p = c.data();
    const Field f = next_field(p, c.data() + c.size());
    if (p != c.data() + c.size() && f.kind != FieldKind::bad) {
      problem(at, "receiver clock offset not a number: left blank");
      clock_.active = false;
      return;
    }
    switch (f.kind) {
      case FieldKind::missing:
        clock_.active = false;
        return;
      case FieldKind::bad:
        problem(at, "receiver clock offset not a number: left blank");
        clock_.active = false;
        return;
      case FieldKind::init:
        clock_ = Arc{};
        clock_.order = static_cast<std::uint8_t>(f.order);
        clock_.y[0] = f.value;
        clock_.filled = 1;
        clock_.active = true;
        break;
      case FieldKind::diff:
        if (!clock_.active) {
          problem(at, "receiver clock offset difference without its arc: left blank");
          return;
        }
        if (!advance(clock_, f.value)) {
          problem(at, "receiver clock offset overflows: left blank");
          return;
        }
        break;
    }
    ok = true;
    value = clock_.y[0];
  }

  void write_epoch_line(std::string_view e, std::size_t n, std::string_view list, bool clock_ok,
                        std::int64_t clock) {
    const EpochLayout& L = *layout_;
    if (version_ == 3) {
      std::string_view head = trim_right(e.substr(0, std::min(e.size(), L.head)));
      char* p = out_.room(L.clock_column + 32);
      std::memcpy(p, head.data(), head.size());
      char* q = p + head.size();
      if (clock_ok) {
        if (head.size() < L.clock_column) {
          std::memset(q, ' ', L.clock_column - head.size());
          q = p + L.clock_column;
        }
        if (put_clock(q, clock, version_))
          q += L.clock_width;
        else
          problem(lines_.number(), "receiver clock offset too large for its field: left blank");
      }
      *q++ = '\n';
      out_.commit(q);
      return;
    }
    // RINEX 2: 12 satellites a line, the clock at the end of the first.
    const std::string_view head = e.substr(0, std::min(e.size(), L.head));
    const std::size_t lines =
        std::max<std::size_t>(1, (n + sats_per_line_v2 - 1) / sats_per_line_v2);
    char* p = out_.room(lines * (L.clock_column + 16));
    char* q = p;
    for (std::size_t k = 0; k < lines; ++k) {
      char* line_start = q;
      if (k == 0) {
        std::memcpy(q, head.data(), head.size());
        q += head.size();
        if (head.size() < L.head) {
          std::memset(q, ' ', L.head - head.size());
          q = line_start + L.head;
        }
      } else {
        std::memset(q, ' ', L.head);
        q += L.head;
      }
      const std::size_t first = k * sats_per_line_v2;
      const std::size_t m = std::min(sats_per_line_v2, n > first ? n - first : 0);
      std::memcpy(q, list.data() + 3 * first, 3 * m);
      q += 3 * m;
      if (k == 0 && clock_ok) {
        std::memset(q, ' ', static_cast<std::size_t>(line_start + L.clock_column - q));
        q = line_start + L.clock_column;
        if (put_clock(q, clock, version_))
          q += L.clock_width;
        else
          problem(lines_.number(), "receiver clock offset too large for its field: left blank");
      }
      while (q > line_start && q[-1] == ' ')
        --q;
      *q++ = '\n';
    }
    out_.commit(q);
  }

  void satellite(std::string_view id, std::string_view data, std::size_t at) {
    const int ntypes = types_of(id[0]);
    const int index = sat_index(id);
    if (index < 0) {
      problem(at, "\"" + std::string(id) + "\" is no satellite: its record left blank");
      write_blank_satellite(id, ntypes < 0 ? 0 : static_cast<std::size_t>(ntypes));
      return;
    }
    SatState& st = sats_[static_cast<std::size_t>(index)];
    if (ntypes < 0) {
      // Said once per system (RINEX 2: once).
      const auto key = static_cast<unsigned char>(version_ == 1 ? ' ' : id[0]);
      if (!warned_system_[key]) {
        warned_system_[key] = true;
        problem(at, version_ == 1 ? "no observation types read from the header: the "
                                    "satellite records left blank"
                                  : "satellite " + std::string(id) +
                                        " of a system without observation types: its "
                                        "records left blank");
      }
      write_blank_satellite(id, 0);
      return;
    }
    const auto nt = static_cast<std::size_t>(ntypes);
    if (st.seen + 1 != serial_ || st.arcs.size() != nt) {
      // New to this epoch: nothing carries over.
      if (!hold_arcs(st, nt)) {
        problem(at, "more than " + std::to_string(max_arcs) +
                        " observations to follow at once: " + std::string(id) + " left blank");
        st.seen = 0;
        write_blank_satellite(id, nt);
        return;
      }
      st.flags.assign(2 * nt, ' ');
    }
    st.seen = serial_;
    cur_sats_.push_back(index);
    values_.resize(nt);
    present_.resize(nt);
    const char* p = data.data();
    const char* const end = p + data.size();
    for (std::size_t i = 0; i < nt; ++i) {
      present_[i] = 0;
      const Field fld = next_field(p, end);
      Arc& arc = st.arcs[i];
      switch (fld.kind) {
        case FieldKind::missing:
          arc.active = false;
          continue;
        case FieldKind::bad:
          arc.active = false;
          problem(at, std::string(id) + " observation " + std::to_string(i + 1) +
                          ": not a number: left blank until its arc starts again");
          continue;
        case FieldKind::init:
          arc.y[0] = fld.value;
          arc.order = static_cast<std::uint8_t>(fld.order);
          arc.filled = 1;
          arc.active = true;
          break;
        case FieldKind::diff:
          if (!arc.active) {
            problem(at, std::string(id) + " observation " + std::to_string(i + 1) +
                            ": difference without its arc: left blank until it starts again");
            continue;
          }
          if (!advance(arc, fld.value)) {
            problem(at, std::string(id) + " observation " + std::to_string(i + 1) +
                            ": the value overflows: left blank until its arc starts again");
            continue;
          }
          break;
      }
      values_[i] = arc.y[0];
      present_[i] = 1;
    }
    // What is left are the flags.
    if (p < end) apply_text_diff(st.flags, std::string_view(p, static_cast<std::size_t>(end - p)));
    write_satellite(id, st, nt, at);
  }

  // Fresh arcs for the nt types of st, within max_arcs over the satellites of the epoch
  // and the one before it; false when there is no room.
  bool hold_arcs(SatState& st, std::size_t nt) {
    arcs_held_ -= st.arcs.size();
    std::vector<Arc>().swap(st.arcs);
    if (arcs_held_ + nt > max_arcs) return false;
    st.arcs.resize(nt);
    arcs_held_ += nt;
    return true;
  }

  void write_blank_satellite(std::string_view id, std::size_t nt) {
    if (version_ == 3) {
      out_.append(id);
      return;
    }
    const std::size_t lines =
        std::max<std::size_t>(1, (nt + obs_per_line_v2 - 1) / obs_per_line_v2);
    for (std::size_t k = 0; k < lines; ++k)
      out_.append("");
  }

  void write_satellite(std::string_view id, const SatState& st, std::size_t nt, std::size_t at) {
    const std::size_t lines =
        version_ == 3 ? 1 : std::max<std::size_t>(1, (nt + obs_per_line_v2 - 1) / obs_per_line_v2);
    char* p = out_.room(nt * 16 + lines + 4);
    char* q = p;
    char* line_start = q;
    if (version_ == 3) {
      std::memcpy(q, id.data(), 3);
      q += 3;
    }
    const char* flags = st.flags.data();
    const std::size_t nflags = st.flags.size();
    for (std::size_t i = 0; i < nt; ++i) {
      if (version_ == 1 && i > 0 && i % obs_per_line_v2 == 0) {
        while (q > line_start && q[-1] == ' ')
          --q;
        *q++ = '\n';
        line_start = q;
      }
      if (present_[i] != 0 && put_fixed<value_width, value_decimals>(q, values_[i])) {
        q[14] = 2 * i < nflags ? flags[2 * i] : ' ';
        q[15] = 2 * i + 1 < nflags ? flags[2 * i + 1] : ' ';
      } else {
        if (present_[i] != 0)
          problem(at, std::string(id) + " observation " + std::to_string(i + 1) +
                          ": too large for its field: left blank");
        std::memset(q, ' ', 16);
      }
      q += 16;
    }
    while (q > line_start && q[-1] == ' ')
      --q;
    *q++ = '\n';
    out_.commit(q);
  }

  Lines lines_;
  const std::string& name_;
  std::vector<Problem>& problems_;
  Out out_;
  int version_ = 0;
  const EpochLayout* layout_ = &layout_v1;
  std::array<int, 256> types_ = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    return t;
  }();
  std::array<bool, 256> warned_system_{};
  std::string ref_epoch_;
  std::string scratch_epoch_;
  bool have_ref_ = false;
  bool resync_ = false;
  std::size_t skipped_ = 0;
  bool truncated_ = false;
  std::uint64_t serial_ = 1;
  Arc clock_;
  std::vector<SatState> sats_;
  std::size_t arcs_held_ = 0;
  std::vector<int> slot_;       // sat_index's table: system letter x 100 numbers
  std::vector<int> prev_sats_;  // indices of the satellites of the last epoch
  std::vector<int> cur_sats_;   // and of the epoch being read
  std::vector<std::int64_t> values_;
  std::vector<std::uint8_t> present_;
};

}  // namespace

Decoded decode(std::string_view crx, const std::string& name, std::vector<Problem>& problems,
               std::size_t limit) {
  return Decoder(crx, name, problems, limit).run();
}

}  // namespace crx

std::string crx_to_rinex(std::string_view crx, const std::string& name,
                         std::vector<Problem>& problems, std::size_t limit) {
  return crx::decode(crx, name, problems, limit).text;
}

}  // namespace elvkit::gnss
