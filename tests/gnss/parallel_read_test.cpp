// Reading and storing a navigation file in pieces at once gives what one reading in order
// gives: the same records, other records and problems in the same order, the cap on the
// problems included, on real files of RINEX 2, 3 and 4 and on damaged copies of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/parallel.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "gnss/formats/text_fields.hpp"
#include "gnss/input/gzip.hpp"
#include "tests/support/gnss_data.hpp"

namespace {

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;

std::string file_text(const std::string& name) {
  std::ifstream in(gnss_data(name), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << name;
  if (!gzip::is_gzip(bytes)) return bytes;
  return gzip::inflate(bytes).text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines)
    s += l + '\n';
  return s;
}

std::size_t header_end(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("END OF HEADER") != std::string::npos) return i + 1;
  return 0;
}

// Damage spread over the body: text outside any record, unreadable numbers, orbit lines
// lost, unknown satellites; every'th body line and a few more.
std::string damaged(const std::string& text, std::size_t every) {
  auto lines = lines_of(text);
  const std::size_t body = header_end(lines);
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(body));
  for (std::size_t i = body; i < lines.size(); ++i) {
    std::string l = lines[i];
    const std::size_t k = i - body;
    if (k % every == every / 2) {
      out.push_back("some words where a record should be");
      continue;
    }
    if (k % (2 * every + 1) == 3) continue;  // a lost line
    if (k % (3 * every + 2) == 5 && l.size() > 30) l[30] = 'X';
    if (k % (5 * every + 3) == 7 && !l.empty() && l[0] != ' ' && l[0] != '>') l[0] = 'Z';
    out.push_back(l);
  }
  return joined(out);
}

// A RINEX 4 file long enough for pieces: the excerpt's body written again and again.
std::string long_rinex4() {
  const auto lines = lines_of(file_text("BRD400DLR_S_20230710000_01D_MN_excerpt.rnx"));
  const std::size_t body = header_end(lines);
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(body));
  for (int copy = 0; copy < 40; ++copy)
    out.insert(out.end(), lines.begin() + static_cast<long>(body), lines.end());
  return joined(out);
}

std::string hex(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

std::string calendar(const Calendar& c) {
  return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) +
         " " + std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + hex(c.second);
}

// Everything a reading gives, as text: two readings are equal when these are.
std::string dump(const NavFile& f) {
  std::ostringstream o;
  o << f.name << ' ' << hex(f.header.version) << ' ' << f.header.file_system << ' '
    << f.header.leap_seconds.value_or(-999) << '\n';
  for (const RawRecord& r : f.records) {
    o << to_string(r.sat) << ' ' << static_cast<int>(r.message) << ' ' << calendar(r.epoch) << ' '
      << r.file << ':' << r.line;
    for (const double v : r.values)
      o << ' ' << hex(v);
    o << '\n';
  }
  for (const OtherRecord& r : f.others) {
    o << r.type << ' ' << to_string(r.sat) << ' ' << r.line << ' ' << r.message << ' '
      << calendar(r.epoch) << ' ' << r.text;
    for (const double v : r.values)
      o << ' ' << hex(v);
    o << '\n';
  }
  for (const Problem& p : f.problems)
    o << to_string(p) << '\n';
  return o.str();
}

// Runners of the pieces: backwards in this thread (any dependence on the order shows), and
// in four threads taking the next piece as they come.
void backwards(std::size_t n, const std::function<void(std::size_t)>& job) {
  for (std::size_t i = n; i-- > 0;)
    job(i);
}

void four_threads(std::size_t n, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < n;)
        job(i);
    });
  for (auto& t : threads)
    t.join();
}

struct Input {
  const char* what;
  std::string text;
};

std::vector<Input> inputs() {
  const std::string day = file_text("BRDC00IGS_R_20230010000_01D_MN.rnx.gz");
  const std::string rinex2 = file_text("brdc1360.20g");
  const std::string rinex4 = long_rinex4();
  const auto day_lines = lines_of(day);
  const std::string day_start = joined({day_lines.begin(), day_lines.begin() + 40000});
  return {
      {"RINEX 3 merged day", day},
      {"RINEX 3 damaged", damaged(day, 997)},
      {"RINEX 3, more problems than are listed", damaged(day, 40)},
      // A second header: its skipping crosses record starts, so it is read in one piece.
      {"RINEX 3 files joined", day_start + day},
      {"RINEX 2", rinex2},
      {"RINEX 2 damaged", damaged(rinex2, 301)},
      {"RINEX 4", rinex4},
      {"RINEX 4 damaged", damaged(rinex4, 211)},
      {"RINEX 4 files joined", rinex4 + rinex4},
  };
}

// A long text's lines found in pieces: the same lines, each at the same place, whatever
// falls on the pieces' bounds (texts of 1 MiB and more are split so).
TEST(ParallelRead, LinesSplitInPiecesAsInOne) {
  const std::size_t mib = std::size_t{1} << 20;
  const auto repeated = [](std::string_view unit, std::size_t bytes) {
    std::string t;
    while (t.size() < bytes)
      t += unit;
    return t;
  };
  // 64-byte lines in exactly 1 MiB: every bound falls on a line's start.
  const std::string aligned = repeated(std::string(63, 'x') + "\n", mib);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"bounds on line starts", aligned},
      {"bounds just after line starts", "ab\n" + aligned},
      {"bounds just before line feeds", aligned.substr(1)},
      {"no line feed at the end", aligned + "tail"},
      {"carriage returns", repeated("line\r\n", mib + 7)},
      {"a carriage return alone at the end", aligned + "\r"},
      {"empty lines only", std::string(mib + 3, '\n')},
      {"one line longer than the pieces", "a\n" + std::string(mib, 'y') + "\nb\n"},
      {"no line feed at all", std::string(mib + 5, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto one = text::split_lines(c.text);
    for (const ForEach& each : {ForEach(backwards), ForEach(four_threads)}) {
      const auto pieces = text::split_lines(c.text, each);
      ASSERT_EQ(pieces.size(), one.size());
      for (std::size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(pieces[i].data(), one[i].data()) << "line " << i;
        ASSERT_EQ(pieces[i].size(), one[i].size()) << "line " << i;
      }
    }
  }
}

TEST(ParallelRead, PiecesReadAsOneReading) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.what);
    const NavFile one = parse_nav(in.text, "nav.rnx");
    ASSERT_GT(one.records.size(), 100u);
    const std::string want = dump(one);
    EXPECT_EQ(dump(parse_nav(in.text, "nav.rnx", backwards)), want);
    EXPECT_EQ(dump(parse_nav(in.text, "nav.rnx", four_threads)), want);
  }
  // The damage shows, spread over the file, and past the cap it is counted.
  const auto all = inputs();
  EXPECT_GT(parse_nav(all[1].text, "nav.rnx").problems.size(), 100u);
  EXPECT_EQ(parse_nav(all[2].text, "nav.rnx").problems.size(), max_problems + 1);
}

// The store built with pieces at once: the same problems (copies, implausible records) and
// the same states.
TEST(ParallelRead, StoreBuiltInPiecesIsTheSame) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.what);
    const NavFile file = parse_nav(in.text, "nav.rnx");
    NavData one, many;
    std::vector<Problem> p_one, p_many;
    one.add(file, p_one);
    many.add(file, p_many, four_threads);
    ASSERT_EQ(p_one.size(), p_many.size());
    for (std::size_t i = 0; i < p_one.size(); ++i)
      EXPECT_EQ(to_string(p_one[i]), to_string(p_many[i]));
    EXPECT_EQ(one.size(), many.size());
    ASSERT_EQ(one.satellites(), many.satellites());
    const auto span = one.span();
    ASSERT_TRUE(span);
    for (int k = 0; k <= 12; ++k) {
      const Time t = add(span->first, diff(span->second, span->first) * k / 12.0);
      for (const SatId s : one.satellites()) {
        const auto a = one.state(s, t), b = many.state(s, t);
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
          EXPECT_TRUE(a->pos.x == b->pos.x && a->pos.y == b->pos.y && a->pos.z == b->pos.z);
        }
      }
    }
  }
}

// The inputs read with pieces at once, and the default span sampled so: the same.
TEST(ParallelRead, OrbitInputsAndSpan) {
  const std::vector<std::string> files = {gnss_data("BRDC00IGS_R_20230010000_01D_MN.rnx.gz"),
                                          gnss_data("COD0MGXFIN_20230010000_01D_05M_ORB.SP3.gz"),
                                          gnss_data("brdc1360.20g")};
  OrbitInputOptions many;
  many.each = four_threads;
  const OrbitInputs a = read_orbit_inputs(files);
  const OrbitInputs b = read_orbit_inputs(files, many);
  ASSERT_EQ(a.problems.size(), b.problems.size());
  for (std::size_t i = 0; i < a.problems.size(); ++i)
    EXPECT_EQ(to_string(a.problems[i]), to_string(b.problems[i]));
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(a.files[i].records, b.files[i].records);
  for (const std::vector<System>& systems :
       {std::vector<System>{}, {System::gps}, {System::glonass, System::beidou}}) {
    const auto want = a.orbits.span({}, systems);
    ASSERT_TRUE(want);
    const auto got = b.orbits.span({}, systems, four_threads);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, want->first);
    EXPECT_EQ(got->second, want->second);
  }
}

}  // namespace
