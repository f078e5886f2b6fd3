// Hostile command lines and inputs for the three programs, run as processes with a time limit:
// every run must end in time with the status the program defines, and the filters must write
// exactly one line per line piece of their input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/streams.hpp"

namespace {

namespace fs = std::filesystem;

constexpr unsigned time_limit_s = 20;  // per run; the slowest case here takes about a second
constexpr std::size_t ten_mb = 10'000'000;
constexpr std::size_t max_piece = 255;  // characters per line the reader delivers at most
constexpr int mask_lines = 51;

struct RunResult {
  bool timed_out = false;
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  return elvkit::testsupport::read_file(path.string());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs exe with args, stdin from stdin_path ("" for /dev/null), killed by SIGALRM after
// time_limit_s (the alarm survives exec).
RunResult run_program(const fs::path& dir, const char* exe, const std::vector<std::string>& args,
                      const fs::path& stdin_path = {}) {
  const fs::path out_path = dir / "run.out";
  const fs::path err_path = dir / "run.err";
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const std::string in_name = stdin_path.empty() ? "/dev/null" : stdin_path.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_name.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(time_limit_s);
    execv(exe, argv.data());
    _exit(127);
  }
  RunResult r;
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) != pid) return r;
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) {
    r.timed_out = WTERMSIG(ws) == SIGALRM;
    r.status = 128 + WTERMSIG(ws);
  }
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Line pieces a reader of at most 255 characters per line delivers from bytes, with each
// CR directly before an LF dropped first.
std::size_t line_pieces(const std::string& bytes) {
  std::size_t pieces = 0;
  std::size_t len = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    ++len;
    if (bytes[i] == '\n' || len == max_piece) {
      ++pieces;
      len = 0;
    }
  }
  return pieces + (len > 0 ? 1 : 0);
}

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(byte(gen));
  return s;
}

bool has_sanitizer_report(const std::string& err) {
  return err.find("runtime error:") != std::string::npos ||
         err.find("Sanitizer") != std::string::npos;
}

// One temporary folder for the generated inputs of all cases.
class Hostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::path(::testing::TempDir()) / "hostile.XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static fs::path dir_;
};
fs::path Hostile::dir_;

// --- elevcut: each numeric argument replaced in turn ---

const std::string nav_path = std::string(TEST_DATA_DIR) + "/brdc1820.10n";
const std::vector<std::string> normal_args = {nav_path, "35",     "139", "50",
                                              "345600", "352800", "300"};

// What the report shows of the satellites: mean and fraction 0 on every line, something seen
// at mask 0, or not checked (a receiver at an infinite or absurd height).
enum class Sats { none, some, unchecked };

struct ArgCase {
  const char* name;
  int position;       // 2 to 7: lat, lon, hgt, start, stop, step
  const char* value;  // as typed
  int status;
  int epochs;  // epoch count of every report line (status 0 only)
  Sats sats;
};

// 345600 to 352800 by 300 s is 25 epochs. atof reads nan, inf and hex floats.
const ArgCase arg_cases[] = {
    {"lat_nan", 2, "nan", 0, 25, Sats::none},
    {"lat_inf", 2, "inf", 0, 25, Sats::none},
    {"lat_minus_inf", 2, "-inf", 0, 25, Sats::none},
    {"lat_huge", 2, "1e308", 0, 25, Sats::some},
    {"lat_hex", 2, "0x1p4", 0, 25, Sats::some},
    {"lat_empty", 2, "", 0, 25, Sats::some},
    {"lon_nan", 3, "nan", 0, 25, Sats::none},
    {"lon_inf", 3, "inf", 0, 25, Sats::none},
    {"lon_minus_inf", 3, "-inf", 0, 25, Sats::none},
    {"lon_huge", 3, "1e308", 0, 25, Sats::some},
    {"lon_hex", 3, "0x1p4", 0, 25, Sats::some},
    {"lon_empty", 3, "", 0, 25, Sats::some},
    {"hgt_nan", 4, "nan", 0, 25, Sats::none},
    {"hgt_inf", 4, "inf", 0, 25, Sats::unchecked},
    {"hgt_minus_inf", 4, "-inf", 0, 25, Sats::unchecked},
    {"hgt_huge", 4, "1e308", 0, 25, Sats::unchecked},
    {"hgt_hex", 4, "0x1p4", 0, 25, Sats::some},
    {"hgt_empty", 4, "", 0, 25, Sats::some},
    // No epoch when start - stop is not below 0.001 (NaN compares false).
    {"start_nan", 5, "nan", 0, 0, Sats::none},
    {"start_inf", 5, "inf", 0, 0, Sats::none},
    {"start_minus_inf", 5, "-inf", 2, 0, Sats::none},  // the walk never reaches stop
    {"start_huge", 5, "1e308", 0, 0, Sats::none},
    {"start_hex", 5, "0x1p4", 0, 1176, Sats::some},  // 16, 316, ..., 352516
    {"start_empty", 5, "", 0, 1177, Sats::some},     // 0 to 352800
    {"stop_nan", 6, "nan", 0, 0, Sats::none},
    {"stop_inf", 6, "inf", 2, 0, Sats::none},
    {"stop_minus_inf", 6, "-inf", 0, 0, Sats::none},
    {"stop_huge", 6, "1e308", 2, 0, Sats::none},  // 300 s no longer moves t near 1e308
    {"stop_hex", 6, "0x1p4", 0, 0, Sats::none},   // stop 16 lies before start
    {"stop_empty", 6, "", 0, 0, Sats::none},
    {"step_nan", 7, "nan", 2, 0, Sats::none},
    {"step_inf", 7, "inf", 0, 1, Sats::some},  // the second epoch is at infinity, past stop
    {"step_minus_inf", 7, "-inf", 2, 0, Sats::none},
    {"step_huge", 7, "1e308", 0, 1, Sats::some},
    {"step_hex", 7, "0x1p4", 0, 451, Sats::some},
    {"step_empty", 7, "", 2, 0, Sats::none},  // zero
};

void PrintTo(const ArgCase& c, std::ostream* os) {
  *os << c.name;
}

class ElevcutArgs : public Hostile, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ElevcutArgs, EndsWithTheDefinedStatusAndReport) {
  const ArgCase& c = GetParam();
  std::vector<std::string> args = normal_args;
  args[static_cast<std::size_t>(c.position - 1)] = c.value;
  const RunResult r = run_program(dir_, ELEVCUT_EXE, args);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  if (c.status != 0) {
    EXPECT_EQ(r.out, "");
    // The reader's line, then one error line.
    EXPECT_EQ(lines_of(r.err).size(), 2U) << r.err;
    return;
  }
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(mask_lines));
  const std::string zero = "," + std::to_string(c.epochs) + ",0.000000,0.000000";
  for (int m = 0; m < mask_lines; ++m) {
    const std::string& line = lines[static_cast<std::size_t>(m)];
    const std::string head = std::to_string(m) + ".00," + std::to_string(c.epochs) + ",";
    EXPECT_EQ(line.rfind(head, 0), 0U) << line;
    if (c.sats == Sats::none) {
      EXPECT_EQ(line, std::to_string(m) + ".00" + zero);
    }
  }
  if (c.sats == Sats::some) {
    EXPECT_NE(lines[0], "0.00" + zero);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryNumericArgument, ElevcutArgs, ::testing::ValuesIn(arg_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// --- elevcut: hostile navigation files ---

std::string nav_header_lines(std::size_t count) {
  const std::string text = slurp(nav_path);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i)
    at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

std::string with_nul_bytes(std::string text, std::size_t every) {
  for (std::size_t i = every; i < text.size(); i += every)
    text[i] = '\0';
  return text;
}

struct NavCase {
  const char* name;
  std::string (*make)();
  const char* err;  // whole expected stderr, nullptr when not checked
};

constexpr const char* no_ephemeris = "Reading RINEX NAV... Error: No ephemeris information.\n";

const NavCase nav_cases[] = {
    {"random_bytes", [] { return random_bytes(1 << 20, 20100701); }, nullptr},
    {"one_10mb_line", [] { return std::string(ten_mb, '7'); }, no_ephemeris},
    {"ends_mid_header", [] { return nav_header_lines(5); }, no_ephemeris},
    {"only_nul_bytes", [] { return std::string(1 << 16, '\0'); }, no_ephemeris},
    {"nul_bytes_in_records", [] { return with_nul_bytes(slurp(nav_path), 101); }, nullptr},
    {"empty", [] { return std::string(); }, no_ephemeris},
};

void PrintTo(const NavCase& c, std::ostream* os) {
  *os << c.name;
}

class ElevcutNavFile : public Hostile, public ::testing::WithParamInterface<NavCase> {};

TEST_P(ElevcutNavFile, RunsToTheEndOnWhatWasRead) {
  const NavCase& c = GetParam();
  const fs::path file = dir_ / c.name;
  write_file(file, c.make());
  std::vector<std::string> args = normal_args;
  args[0] = file.string();
  const RunResult r = run_program(dir_, ELEVCUT_EXE, args);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), static_cast<std::size_t>(mask_lines));
  if (c.err != nullptr) {
    EXPECT_EQ(r.err, c.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ElevcutNavFile, ::testing::ValuesIn(nav_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Hostile, ElevcutRejectsANavFileThatCannotBeRead) {
  // A folder opens on some systems but cannot be read; a missing file does not open.
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{dir_.string(), "Is a directory"}, {(dir_ / "missing").string(), "No such file"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = normal_args;
    args[0] = c.path;
    const RunResult r = run_program(dir_, ELEVCUT_EXE, args);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.path + ": " + c.reason, 0), 0U) << r.err;
  }
}

// --- the filters: hostile standard input ---

struct FilterCase {
  const char* name;
  std::string (*make)();
  long pieces;  // expected line count when the case fixes it, else -1 (counted from the input)
};

std::string ten_mb_line() {
  const std::string unit = "12.5,-33.9,151.2,58,";
  std::string s;
  s.reserve(ten_mb);
  while (s.size() + unit.size() <= ten_mb)
    s += unit;
  return s;  // 10,000,000 characters, no line feed
}

const FilterCase filter_cases[] = {
    {"line_of_10mb", ten_mb_line, 39216},  // ceil(10e6 / 255)
    {"binary_garbage", [] { return random_bytes(1 << 20, 3637895); }, -1},
    {"empty", [] { return std::string(); }, 0},
    {"no_final_line_feed", [] { return std::string("1,2,3,4\n5,6,7,8"); }, 2},
    {"crlf_and_lone_cr", [] { return std::string("1,2,3,4\r\n\r\r\n\r"); }, 3},
    {"nul_bytes", [] { return std::string("1,2\0,3,4\n\0\0\n\0", 13); }, 3},
    {"huge_and_odd_numbers",
     [] { return std::string("1e308,1e308,-1e308,1e308\nnan,inf,-inf,0x1p4\n,,,\n"); }, 3},
};

struct FilterProgram {
  const char* name;
  const char* exe;
};
const FilterProgram filter_programs[] = {{"geo2ecf", GEO2ECF_EXE}, {"ecf2geo", ECF2GEO_EXE}};

void PrintTo(const FilterCase& c, std::ostream* os) {
  *os << c.name;
}

class FilterInput : public Hostile, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterInput, OneOutputLinePerLinePiece) {
  const FilterCase& c = GetParam();
  const std::string bytes = c.make();
  const fs::path file = dir_ / c.name;
  write_file(file, bytes);
  const std::size_t pieces = line_pieces(bytes);
  if (c.pieces >= 0) {
    ASSERT_EQ(pieces, static_cast<std::size_t>(c.pieces));
  }
  for (const FilterProgram& p : filter_programs) {
    SCOPED_TRACE(p.name);
    const RunResult r = run_program(dir_, p.exe, {}, file);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::size_t line_feeds = 0;
    for (const char ch : r.out)
      line_feeds += ch == '\n' ? 1 : 0;
    EXPECT_EQ(line_feeds, pieces);
    EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FilterInput, ::testing::ValuesIn(filter_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
