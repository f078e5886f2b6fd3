// The observation header: the version line, every record the reader keeps, and the
// records that continue over several lines.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "formats/rinex_obs_reader.hpp"
#include "formats/text_fields.hpp"

namespace elvkit::gnss::obs {

namespace {

using text::field_at;
using text::trim;

// Counted from zero: columns 0 to 59 hold a record's content and the label starts at column 60, so
// fixed-width reads of content must end by column 59.
constexpr std::size_t label_col = 60;

std::string trimmed(std::string_view s) {
  return std::string(trim(s));
}

// A number field, blank as nullopt; not a number is nullopt too, with ok false.
std::optional<double> number_at(std::string_view line, std::size_t col, std::size_t width,
                                bool& ok) {
  const std::string_view f = trim(field_at(line, col, width));
  if (f.empty()) return std::nullopt;
  const auto v = text::parse_number(f);
  // ok is lowered here and never raised, so a caller can pass one flag through several reads and
  // test it once at the end, as three_numbers does.
  if (!v) ok = false;
  return v;
}

// Same contract as number_at, for whole numbers. A blank field leaves ok alone, so a caller that
// must have a value has to test both ok and the result, as the LEAP SECONDS record does. The minus
// sign is taken off before parse_int and put back at the end: "  -7" is parsed as 7 and returned
// as -7.
std::optional<int> int_at(std::string_view line, std::size_t col, std::size_t width, bool& ok) {
  std::string_view f = trim(field_at(line, col, width));
  if (f.empty()) return std::nullopt;
  bool negative = false;
  if (f.front() == '-') {
    negative = true;
    f.remove_prefix(1);
  }
  const auto v = text::parse_int(f);
  if (!v) {
    ok = false;
    return std::nullopt;
  }
  return negative ? -*v : *v;
}

// The words of s between spaces: some writers shift fixed columns by one, and the numbers of
// these records always stand apart.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ')
      ++i;
    const std::size_t b = i;
    while (i < s.size() && s[i] != ' ')
      ++i;
    // Trailing spaces end the inner loops with b equal to i, so no empty word is stored. The words
    // are views into s and live no longer than its text.
    if (i > b) out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Three numbers of 14 columns (APPROX POSITION XYZ, ANTENNA: DELTA H/E/N), or, where the
// columns do not hold them, the first three words: nullopt when neither reads.
std::optional<std::array<double, 3>> three_numbers(std::string_view line) {
  // Blank columns count as 0.0 and leave ok true, so a wholly blank line gives three zeros and
  // never reaches the fallback. The words are tried only when some 14-column field holds text that
  // is not a number, for instance when a shifted value is cut in two by a column edge.
  bool ok = true;
  std::array<double, 3> v{};
  for (std::size_t k = 0; k < 3; ++k)
    v[k] = number_at(line, 14 * k, 14, ok).value_or(0.0);
  if (ok) return v;
  const auto w = words(field_at(line, 0, label_col));
  // Exactly three words are required: with fewer or more there is no telling which number belongs
  // to which axis.
  if (w.size() != 3) return std::nullopt;
  for (std::size_t k = 0; k < 3; ++k) {
    const auto x = text::parse_number(w[k]);
    if (!x) return std::nullopt;
    v[k] = *x;
  }
  return v;
}

// A blank code gives nullopt just like an unknown one, so read_header_time deals with a missing
// code itself before calling this.
std::optional<ObsTimeSystem> time_system_of(std::string_view code) {
  code = trim(code);
  if (code == "GPS") return ObsTimeSystem::gps;
  if (code == "GLO") return ObsTimeSystem::glonass;
  if (code == "GAL") return ObsTimeSystem::galileo;
  if (code == "BDT") return ObsTimeSystem::beidou;
  if (code == "QZS") return ObsTimeSystem::qzss;
  if (code == "IRN") return ObsTimeSystem::navic;
  if (code == "UTC") return ObsTimeSystem::utc;
  return std::nullopt;
}

// The time system assumed when a header time names none. Mixed files ('M'), 'G' and letters
// without a case of their own fall to GPS time.
ObsTimeSystem default_time_system(char file_system) {
  switch (file_system) {
    case 'R':
      return ObsTimeSystem::glonass;
    case 'E':
      return ObsTimeSystem::galileo;
    case 'C':
      return ObsTimeSystem::beidou;
    case 'J':
      return ObsTimeSystem::qzss;
    case 'I':
      return ObsTimeSystem::navic;
    default:
      return ObsTimeSystem::gps;
  }
}

// Replaces the list of a system already present, keeping its place in obs_types, or appends a new
// entry. Going through here keeps one entry per system; passing an empty list clears the codes but
// leaves the entry.
void set_codes(ObsHeader& h, System s, std::vector<std::string> codes) {
  for (ObsTypes& t : h.obs_types) {
    if (t.system == s) {
      t.codes = std::move(codes);
      return;
    }
  }
  h.obs_types.push_back({s, std::move(codes)});
}

// One header line being read, for the records' readers and their messages.
struct RecordLine {
  // The views and references borrow from the caller, so a RecordLine must not outlive the handling
  // of its line. Anything kept in the header is copied into strings first.
  std::string_view text;
  std::string_view label;
  std::size_t number;
  const std::string& file;
  ProblemSink& problems;
  // A field of the line that did not read.
  void bad(std::string_view what) const {
    problems.add({file, number,
                  std::string(label) + ": " + std::string(what) +
                      " not read: " + text::quoted(field_at(text, 0, label_col))});
  }
};

// The non-blank codes of count fields of width columns, the first at col, step apart.
void append_codes(std::vector<std::string>& codes, std::string_view text, std::size_t col,
                  std::size_t step, std::size_t width, std::size_t count) {
  // Blank fields are skipped rather than ending the loop, so a gap in the list loses nothing after
  // it. With col 10, step 6 and width 2, nine fields start at 10, 16, up to 58, and the last ends
  // at column 59, just before the label.
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view code = trim(field_at(text, col + step * k, width));
    if (!code.empty()) codes.emplace_back(code);
  }
}

// GLONASS SLOT / FRQ #: I3, then (1X, A3, 1X, I2) per slot; read by letter and number,
// since writers space them in several ways.
void read_slots(ObsHeader& h, const RecordLine& r) {
  // The leading three columns, the slot count, are skipped and not compared with what is listed.
  // That also lets a continuation line, where they are blank, go through the same code.
  const std::string_view body = field_at(r.text, 3, label_col - 3);
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] == ' ') {
      ++i;
      continue;
    }
    // The bound on i + 2 must come before the digit test, which reads that character. The middle
    // character is left for parse_sat_id to judge.
    if (body[i] != 'R' || i + 2 >= body.size() || !text::is_digit(body[i + 2])) {
      r.bad("a slot");
      break;
    }
    const auto id = parse_sat_id(body.substr(i, 3));
    i += 3;
    while (i < body.size() && body[i] == ' ')
      ++i;
    // The sign and digits are taken as one run, so no fixed width is assumed: "R01 -7" and "R01-7"
    // both give -7 for R01. After a failure the rest of the line is given up, since the next
    // slot's start is no longer certain, but slots already read stay.
    const std::size_t b0 = i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    while (i < body.size() && text::is_digit(body[i]))
      ++i;
    std::string_view num = body.substr(b0, i - b0);
    const bool negative = !num.empty() && num[0] == '-';
    if (!num.empty() && (num[0] == '-' || num[0] == '+')) num.remove_prefix(1);
    const auto k_freq = text::parse_int(num);
    if (!id || !k_freq) {
      r.bad("a slot");
      break;
    }
    h.glonass_slots.push_back({id->prn, negative ? -*k_freq : *k_freq});
  }
}

// The first line of a SYS / PHASE SHIFT record of system s: its code and correction.
PhaseShift phase_shift_of(System s, const RecordLine& r) {
  bool ok = true;
  PhaseShift p;
  p.system = s;
  p.code = trimmed(field_at(r.text, 2, 3));
  // A blank correction is 0.0. An unreadable one is also stored as 0.0 after being reported, so
  // the record still exists for the satellites on this line and its continuations.
  p.cycles = number_at(r.text, 6, 8, ok).value_or(0.0);
  if (!ok) r.bad("the correction");
  return p;
}

// The satellites a SYS / PHASE SHIFT line lists, into p.
void read_phase_sats(PhaseShift& p, const RecordLine& r) {
  // Ten satellites fit, at columns 19, 23, up to 55. One that does not read is reported and
  // skipped, and the others are still taken.
  for (std::size_t k = 0; k < 10; ++k) {
    const std::string_view sat = trim(field_at(r.text, 19 + 4 * k, 3));
    if (sat.empty()) continue;
    if (const auto id = parse_sat_id(sat)) {
      p.sats.push_back(*id);
    } else {
      r.bad("a satellite");
    }
  }
}

// The records of names and numbers written as text fields; false for any other label.
bool read_text_record(ObsHeader& h, std::string_view label, std::string_view text) {
  // Plain text has no form to check, so nothing here is reported. A record that appears again
  // overwrites the fields of the earlier one.
  if (label == "PGM / RUN BY / DATE") {
    h.program = trimmed(field_at(text, 0, 20));
    h.run_by = trimmed(field_at(text, 20, 20));
    h.date = trimmed(field_at(text, 40, 20));
  } else if (label == "MARKER NAME") {
    h.marker_name = trimmed(field_at(text, 0, 60));
  } else if (label == "MARKER NUMBER") {
    h.marker_number = trimmed(field_at(text, 0, 20));
  } else if (label == "MARKER TYPE") {
    h.marker_type = trimmed(field_at(text, 0, 20));
  } else if (label == "OBSERVER / AGENCY") {
    h.observer = trimmed(field_at(text, 0, 20));
    h.agency = trimmed(field_at(text, 20, 40));
  } else if (label == "REC # / TYPE / VERS") {
    h.receiver_number = trimmed(field_at(text, 0, 20));
    h.receiver_type = trimmed(field_at(text, 20, 20));
    h.receiver_version = trimmed(field_at(text, 40, 20));
  } else if (label == "ANT # / TYPE") {
    h.antenna_number = trimmed(field_at(text, 0, 20));
    h.antenna_type = trimmed(field_at(text, 20, 20));
  } else {
    return false;
  }
  return true;
}

// APPROX POSITION XYZ, metres ECEF; all zeros is no position.
void read_position(ObsHeader& h, const RecordLine& r) {
  const auto v = three_numbers(r.text);
  if (!v) {
    r.bad("the position");
    h.approx_position.reset();
  } else if ((*v)[0] == 0.0 && (*v)[1] == 0.0 && (*v)[2] == 0.0) {
    // Zeros also come from a line whose number columns are blank. Both this case and a failed read
    // clear a position set by an earlier record, so the last record decides.
    h.approx_position.reset();
  } else {
    h.approx_position = Ecef{(*v)[0], (*v)[1], (*v)[2]};
  }
}

// TIME OF FIRST OBS or TIME OF LAST OBS: 5I6, F13.7, 5X, A3 as written by most; by words
// for the writers one column off.
void read_header_time(ObsHeader& h, const RecordLine& r) {
  const auto w = words(field_at(r.text, 0, label_col));
  std::optional<int> f[5];
  std::optional<double> sec;
  // Six words are the date, time and seconds; a seventh is the time system, as in "2024 1 1 0 0
  // 0.0000000 GPS". With any other count f and sec stay empty and the check below rejects the
  // line.
  if (w.size() == 6 || w.size() == 7) {
    for (std::size_t k = 0; k < 5; ++k)
      f[k] = text::parse_int(w[k]);
    sec = text::parse_number(w[5]);
  }
  const std::string_view sys = w.size() == 7 ? w[6] : std::string_view{};
  // The fallback uses h.file_system, which must therefore be set before the first record is read;
  // read_header does so from the version line.
  const auto ts = sys.empty() ? std::optional<ObsTimeSystem>(default_time_system(h.file_system))
                              : time_system_of(sys);
  // The emptiness tests come first because the later terms dereference the values. The limit of 61
  // lets a leap second such as 60.5 get as far as from_calendar, which is called here just to
  // validate the date and whole second; its result is dropped. A rejected line leaves an earlier
  // time in place.
  if (!f[0] || !f[1] || !f[2] || !f[3] || !f[4] || !sec || !ts || *sec < 0.0 || *sec >= 61.0 ||
      !from_calendar(Calendar{*f[0], *f[1], *f[2], *f[3], *f[4], std::floor(*sec)})) {
    r.bad("the time");
    return;
  }
  ObsHeaderTime t;
  t.written = Calendar{*f[0], *f[1], *f[2], *f[3], *f[4], *sec};
  t.system = *ts;
  // The GPS time is set by finish(), once the leap seconds are known.
  (r.label == "TIME OF FIRST OBS" ? h.first_obs : h.last_obs) = t;
}

// GLONASS COD/PHS/BIS: up to four codes with their biases, metres.
void read_glonass_biases(ObsHeader& h, const RecordLine& r) {
  // Codes start at columns 1, 14, 27 and 40, with their values four columns further on. A code
  // with a blank value gets a bias of 0.0; an unreadable value drops that pair alone.
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string_view code = trim(field_at(r.text, 1 + 13 * k, 3));
    if (code.empty()) continue;
    bool fok = true;
    const auto v = number_at(r.text, 5 + 13 * k, 8, fok);
    if (!fok) {
      r.bad("a bias");
      continue;
    }
    h.glonass_biases.push_back({std::string(code), v.value_or(0.0)});
  }
}

// SYS / SCALE FACTOR: A1, 1X, I4, 2X, I2, 10(1X, A3); continuation lines repeat the system
// and factor.
void read_scale_factor(ObsHeader& h, const RecordLine& r, bool& types_changed) {
  bool ok = true;
  const std::string_view text = r.text;
  const auto s = system_from_letter(text.empty() ? ' ' : text[0]);
  const auto factor = int_at(text, 2, 4, ok);
  if (!s || !ok || !factor ||
      (*factor != 1 && *factor != 10 && *factor != 100 && *factor != 1000)) {
    r.bad("the system or factor");
    return;
  }
  std::vector<std::string> codes;
  append_codes(codes, text, 11, 4, 3, 10);
  // Ten codes fit on a line, so a second line with the same system and factor extends the last
  // entry: ten codes and then two become one entry of twelve. Entries without codes are kept
  // apart, because merging would lose the fact that one line named no codes.
  if (!h.scale_factors.empty() && h.scale_factors.back().system == *s &&
      h.scale_factors.back().factor == *factor && !codes.empty() &&
      !h.scale_factors.back().codes.empty()) {
    auto& last = h.scale_factors.back().codes;
    last.insert(last.end(), codes.begin(), codes.end());
  } else {
    h.scale_factors.push_back({*s, *factor, std::move(codes)});
  }
  // Tells the builder's owner that the scale factors changed; close_types raises the same flag
  // when a type list ends.
  types_changed = true;
}

// The records that stand on one line; false for a label that is none of them.
bool read_record(ObsHeader& h, const RecordLine& r, bool& types_changed) {
  const std::string_view label = r.label;
  const std::string_view text = r.text;
  bool ok = true;
  // RINEX VERSION / TYPE is read by read_header; again inside the body it says nothing new.
  if (label == "RINEX VERSION / TYPE" || read_text_record(h, label, text)) return true;
  if (label == "APPROX POSITION XYZ") {
    read_position(h, r);
  } else if (label == "ANTENNA: DELTA H/E/N") {
    // Unlike the position, zeros are real values here and are stored. A failed read keeps the
    // earlier deltas.
    if (const auto v = three_numbers(text)) {
      h.antenna_height_m = (*v)[0];
      h.antenna_east_m = (*v)[1];
      h.antenna_north_m = (*v)[2];
    } else {
      r.bad("the deltas");
    }
  } else if (label == "INTERVAL") {
    const auto v = number_at(text, 0, 10, ok);
    // Written as a negated comparison so that a NaN is rejected along with negative numbers. A
    // blank or zero interval passes without a message and leaves interval_s as it was.
    if (!ok || (v && !(*v >= 0.0))) {
      r.bad("the interval");
    } else if (v && *v > 0.0) {
      h.interval_s = *v;
    }
  } else if (label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS") {
    read_header_time(h, r);
  } else if (label == "GLONASS COD/PHS/BIS") {
    read_glonass_biases(h, r);
  } else if (label == "SYS / SCALE FACTOR") {
    read_scale_factor(h, r, types_changed);
  } else if (label == "SIGNAL STRENGTH UNIT") {
    h.signal_strength_unit = trimmed(field_at(text, 0, 20));
  } else if (label == "LEAP SECONDS") {
    const auto v = int_at(text, 0, 6, ok);
    // A blank count is an error here, unlike a blank interval: the record has nothing else to say.
    if (!ok || !v) {
      r.bad("the count");
    } else {
      h.leap_seconds = *v;
    }
  } else if (label == "COMMENT") {
    // Just the trailing spaces go, so indentation inside comments survives, which trimmed would
    // remove.
    std::string_view c = field_at(text, 0, label_col);
    while (!c.empty() && c.back() == ' ')
      c.remove_suffix(1);
    h.comments.emplace_back(c);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Indices follow the alphabetical order of the letters, so G is 2 and S is 6. Other letters give
// -1, which a caller must test before using the result as an array index.
int system_index(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'E':
      return 1;
    case 'G':
      return 2;
    case 'I':
      return 3;
    case 'J':
      return 4;
    case 'R':
      return 5;
    case 'S':
      return 6;
    default:
      return -1;
  }
}

// Keeps the first max_problems entries and merely counts the rest, so a badly damaged file cannot
// grow the list without limit.
void ProblemSink::add(Problem p) {
  if (list.size() < max_problems) {
    list.push_back(std::move(p));
  } else {
    ++more;
  }
}

// Joins the problems of several sinks into one list in line order. The counts of dropped problems
// are summed apart from the entries and settled at the end, in the closing entry.
void merge_problems(std::vector<Problem>& problems, std::vector<ProblemSink> sinks,
                    const std::string& file) {
  std::vector<Problem> all;
  std::size_t more = 0;
  for (ProblemSink& s : sinks) {
    more += s.more;
    for (Problem& p : s.list)
      all.push_back(std::move(p));
  }
  // The sort is stable so that problems of the same line keep the order of their sinks and the
  // order in which they were found.
  std::stable_sort(all.begin(), all.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  for (Problem& p : all)
    add_problem(problems, std::move(p));
  if (more == 0) return;
  // A sink past its cap dropped problems after its own first max_problems, so the list is
  // full by now: the closing entry takes them.
  if (problems.size() <= max_problems) {
    problems.push_back({file, 0, std::to_string(more) + " more problems not listed"});
    return;
  }
  // The closing entry starts with its count, so from_chars reads the digits and stops at the
  // space: with 5 more, "12 more problems not listed" becomes "17 more problems not listed".
  std::string& what = problems.back().what;
  std::size_t counted = 0;
  std::from_chars(what.data(), what.data() + what.size(), counted);
  what = std::to_string(counted + more) + " more problems not listed";
}

// c carries whole seconds and frac the rest, so the fraction never goes through the calendar
// arithmetic. Each branch sets frac last, over whatever the conversion left there.
std::optional<Time> to_gps(const Calendar& c, double frac, ObsTimeSystem ts,
                           std::optional<int> leap_seconds) {
  switch (ts) {
    // GLONASS times are treated as UTC, without a Moscow time offset, and so both depend on the
    // leap seconds.
    case ObsTimeSystem::glonass:
    case ObsTimeSystem::utc: {
      const auto u = utc_from_calendar(c);
      if (!u) return std::nullopt;
      Time t = utc_to_gps(*u, leap_seconds);
      t.frac = frac;
      return t;
    }
    case ObsTimeSystem::beidou: {
      auto t = from_calendar(c);
      if (!t) return std::nullopt;
      // GPS time is BDT minus the difference BDT - GPST, hence the subtraction: a negative
      // difference moves the time later.
      t->sec -= bdt_minus_gpst_s;
      t->frac = frac;
      return t;
    }
    default: {
      auto t = from_calendar(c);
      if (!t) return std::nullopt;
      t->frac = frac;
      return t;
    }
  }
}

// Ends whatever list is open and compares its declared count with what was gathered, which cannot
// be done earlier because continuation lines may still add codes. Problems carry open_line_, where
// the list began. A mismatch is not fatal: the listed codes stand. With no list open nothing
// happens, so repeated calls do no harm.
void HeaderBuilder::close_types(std::size_t number) {
  (void)number;
  if (open_ == Open::types2) {
    const auto listed = static_cast<int>(codes2_.size());
    if (listed != declared_) {
      problems_.add({file_, open_line_,
                     "# / TYPES OF OBSERV says " + std::to_string(declared_) + " types and lists " +
                         std::to_string(listed) + ": the listed ones are read"});
    }
    // RINEX 2: one list for every system.
    for (const System s : {System::gps, System::glonass, System::galileo, System::sbas,
                           System::qzss, System::beidou, System::navic})
      set_codes(h_, s, codes2_);
    types_changed_ = true;
  } else if (open_ == Open::types3) {
    // RINEX 3 codes are already in the header, stored line by line under open_system_, so here
    // they are just counted. The RINEX 2 list above waits in codes2_ until it is complete.
    const auto& codes = h_.codes(open_system_);
    const auto listed = static_cast<int>(codes.size());
    if (listed != declared_) {
      problems_.add({file_, open_line_,
                     std::string("SYS / # / OBS TYPES of ") + letter(open_system_) + " says " +
                         std::to_string(declared_) + " types and lists " + std::to_string(listed) +
                         ": the listed ones are read"});
    }
    types_changed_ = true;
  }
  open_ = Open::none;
}

// Takes one line and returns false at END OF HEADER and nowhere else; a record that does not read
// is reported and still gives true. open_ carries the state between calls, so lines must arrive in
// file order.
bool HeaderBuilder::line(std::string_view text, std::size_t number) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const std::string_view label = trim(field_at(text, label_col, 20));
  if (label == "END OF HEADER") {
    close_types(number);
    return false;
  }
  // A continuation line keeps the list open; any other record closes it.
  const bool continues = (open_ == Open::types2 && label == "# / TYPES OF OBSERV" &&
                          text::is_blank(field_at(text, 0, 6))) ||
                         (open_ == Open::types3 && label == "SYS / # / OBS TYPES" &&
                          text::is_blank(field_at(text, 0, 1))) ||
                         (open_ == Open::slots && label == "GLONASS SLOT / FRQ #" &&
                          text::is_blank(field_at(text, 0, 3))) ||
                         (open_ == Open::phase && label == "SYS / PHASE SHIFT" &&
                          text::is_blank(field_at(text, 0, 18)));
  // Must run before the branches below, which overwrite open_, open_line_ and declared_ that the
  // closing check still needs.
  if (!continues) close_types(number);
  bool ok = true;
  const RecordLine r{text, label, number, file_, problems_};

  if (label == "# / TYPES OF OBSERV") {
    if (!continues) {
      open_ = Open::types2;
      open_line_ = number;
      codes2_.clear();
      // An unreadable count becomes 0, so close_types will also report a mismatch if any codes are
      // listed. For 12 types, nine stand on this line and three on a continuation line with a
      // blank count.
      declared_ = int_at(text, 0, 6, ok).value_or(0);
      if (!ok) r.bad("the count");
    }
    append_codes(codes2_, text, 10, 6, 2, 9);
  } else if (label == "SYS / # / OBS TYPES") {
    if (!continues) {
      const char c = text.empty() ? ' ' : text[0];
      const auto s = system_from_letter(c);
      if (!s) {
        r.bad("the system");
        // No list is open after an unknown system, so its continuation lines cannot add their
        // codes to another system.
        open_ = Open::none;
        return true;
      }
      open_ = Open::types3;
      open_line_ = number;
      open_system_ = *s;
      declared_ = int_at(text, 3, 3, ok).value_or(0);
      if (!ok) r.bad("the count");
      // Starts the system afresh: a second record for the same system replaces the first list
      // instead of extending it.
      set_codes(h_, *s, {});
    }
    // set_codes replaces a whole list, so the codes so far are copied, extended by up to thirteen
    // from this line and stored back.
    std::vector<std::string> codes = h_.codes(open_system_);
    append_codes(codes, text, 7, 4, 3, 13);
    set_codes(h_, open_system_, std::move(codes));
  } else if (label == "GLONASS SLOT / FRQ #") {
    open_ = Open::slots;
    read_slots(h_, r);
  } else if (label == "SYS / PHASE SHIFT") {
    if (!continues) {
      open_ = Open::phase;
      const auto s = system_from_letter(text.empty() ? ' ' : text[0]);
      if (!s) {
        r.bad("the system");
        open_ = Open::none;
        return true;
      }
      h_.phase_shifts.push_back(phase_shift_of(*s, r));
    }
    if (h_.phase_shifts.empty()) return true;
    // On a continuation line the last entry is the one its first line pushed, because any other
    // record in between would have closed the list.
    read_phase_sats(h_.phase_shifts.back(), r);
  } else if (!read_record(h_, r, types_changed_)) {
    // An unknown label is passed over without a problem. What gets reported is a line with content
    // that ends before the label columns.
    if (label.empty() && text.size() <= label_col && text::is_blank(text)) {
      // A blank line: nothing to read.
    } else if (text.size() <= label_col) {
      problems_.add({file_, number, "header line without a label: " + text::quoted(text)});
    }
  }
  return true;
}

// Call once after the last line. The times are converted here and not as they are read because
// LEAP SECONDS may stand after them in the header.
void HeaderBuilder::finish() {
  close_types(0);
  // Taken before the loop below, which may reset first_obs, so the file's time system survives a
  // first time that does not convert.
  h_.time_system = h_.first_obs ? h_.first_obs->system : default_time_system(h_.file_system);
  for (std::optional<ObsHeaderTime>* t : {&h_.first_obs, &h_.last_obs}) {
    if (!*t) continue;
    const Calendar& w = (*t)->written;
    // Splits the seconds for to_gps: 30.5 becomes a calendar second of 30 and a fraction of 0.5.
    const double whole = std::floor(w.second);
    Calendar c = w;
    c.second = whole;
    if (const auto g = to_gps(c, w.second - whole, (*t)->system, h_.leap_seconds)) {
      (*t)->gps = *g;
    } else {
      t->reset();
    }
  }
}

// Reads from the version line through END OF HEADER. What makes the file unreadable throws
// InputError; what can be read past goes to problems. The returned body is the offset of the first
// byte after the header.
HeaderRead read_header(std::string_view text, const std::string& file, ProblemSink& problems) {
  HeaderRead r;
  ObsHeader& h = r.header;
  std::size_t pos = 0;
  std::size_t number = 0;
  const auto next_line = [&]() -> std::optional<std::string_view> {
    // Text that ends in a newline gives no extra empty line, while a last line without one is
    // still returned. pos and number move together, so number is the line just returned.
    if (pos >= text.size()) return std::nullopt;
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    const std::size_t end =
        nl == nullptr ? text.size()
                      : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
    std::string_view line = text.substr(pos, end - pos);
    pos = nl == nullptr ? text.size() : end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };

  // The version line, after any blank lines.
  std::optional<std::string_view> first;
  std::size_t blanks = 0;
  while ((first = next_line()) && text::is_blank(*first))
    ++blanks;
  if (!first) throw InputError(file, "empty, not a RINEX observation file");
  const std::string_view label = trim(field_at(*first, label_col, 20));
  if (label == "CRINEX VERS   / TYPE")
    throw InputError(file, "compact RINEX, which this build does not decode", number);
  if (label != "RINEX VERSION / TYPE")
    throw InputError(
        file, "not a RINEX observation file: the first line is no RINEX VERSION / TYPE", number);
  if (blanks > 0)
    problems.add({file, number, std::to_string(blanks) + " blank lines before the header"});
  const auto version = text::parse_number(trim(field_at(*first, 0, 9)));
  // field_at being non-empty shows that the line reaches column 20, so the index is within bounds;
  // the file system letter below is read the same way.
  const char type = field_at(*first, 20, 1).empty() ? ' ' : (*first)[20];
  if (type != 'O') {
    throw InputError(
        file,
        "not an observation file: RINEX file type " + text::quoted(std::string_view(&type, 1)),
        number);
  }
  if (!version || *version < 2.0 || *version >= 5.0) {
    throw InputError(file,
                     "RINEX version " + text::quoted(trim(field_at(*first, 0, 9))) +
                         " not read (2.10-2.11, 3.00-3.05 and 4.00-4.02 are)",
                     number);
  }
  h.version = *version;
  const int major = static_cast<int>(*version);
  const double newest = major == 2 ? 2.11 : major == 3 ? 3.05 : 4.02;
  // The small margin keeps rounding from flagging the newest version itself. Version 3.05 passes
  // quietly, 3.06 is reported as read like 3.05, and h.version keeps the number written.
  if (*version > newest + 1e-9) {
    problems.add({file, number,
                  "RINEX version " + std::string(trim(field_at(*first, 0, 9))) +
                      " is newer than this reader knows: read as " +
                      text::quoted(major == 2   ? "2.11"
                                   : major == 3 ? "3.05"
                                                : "4.02")});
  }
  const char sys = field_at(*first, 40, 1).empty() ? ' ' : (*first)[40];
  if (sys == ' ' || sys == 'M' || system_from_letter(sys)) {
    // A blank file system means GPS. This has to be settled before the builder runs, since times
    // without a system code depend on it.
    h.file_system = sys == ' ' ? 'G' : sys;
  } else {
    problems.add(
        {file, number,
         "unknown file system " + text::quoted(std::string_view(&sys, 1)) + ": read as mixed"});
    h.file_system = 'M';
  }

  HeaderBuilder builder(h, file, problems);
  bool ended = false;
  while (const auto line = next_line()) {
    if (!builder.line(*line, number)) {
      ended = true;
      break;
    }
  }
  if (!ended) throw InputError(file, "the header has no END OF HEADER", number);
  builder.finish();
  // Counts the lines from the start of the text, END OF HEADER and any leading blank lines
  // included.
  h.lines = number;
  bool any = false;
  for (const ObsTypes& t : h.obs_types)
    any = any || !t.codes.empty();
  // An entry in obs_types is not enough, since a system may be listed with no codes; at least one
  // code must exist.
  if (!any) throw InputError(file, "the header lists no observation types", number);
  r.body = pos;
  // Numbering goes on from the header, so problems in the body can name lines of the whole file.
  r.body_line = number + 1;
  return r;
}

}  // namespace elvkit::gnss::obs
