// The progress bar and the summary line of skyplan run on a pseudo-terminal: one site, many
// sites and a grid each draw the bar and end with what was written; --quiet and a standard
// error that is not a terminal show neither, and a report on the terminal itself is not cut
// by the bar; the report is the same bytes in every case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "skyplan/ticker.hpp"
#include "tests/skyplan/run_support.hpp"

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Where standard error goes, and with both standard output too.
enum class Where { file, terminal, both };

// Runs skyplan with args, standard output into out_file, standard error on a fresh
// pseudo-terminal (raw, so its bytes are those written) or into a file; with Where::both
// standard output shares the terminal and r.err holds both.
Ran skyplan(const std::vector<std::string>& args, Where where, const std::string& out_file) {
  Ran r;
  const bool terminal = where != Where::file;
  // The terminal's side is opened here, before the fork, so that it is open from the start:
  // reading the other side while no process holds it fails at once (EIO).
  int master = -1, slave = -1;
  if (terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return r;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  const std::string err_file = out_file + ".err";
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::setsid();
    const int err = terminal ? slave : ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out =
        where == Where::both ? slave : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || out < 0) ::_exit(127);
    if (terminal) ::close(master);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(SKYPLAN_EXE)};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(SKYPLAN_EXE, argv.data());
    ::_exit(127);
  }
  if (terminal) {
    ::close(slave);
    // Read until the child's side is closed (EIO on Linux once no process holds it).
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        r.err.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(master);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (where != Where::both) r.out = slurp(out_file);
  if (!terminal) r.err = slurp(err_file);
  return r;
}

TEST(Progress, BarAndSummaryOnATerminalOnly) {
  const skyplan_test::TempDir tmp;
  const std::string sites = tmp / "sites.csv";
  std::ofstream(sites) << "name,lat,lon,hgt\nTokyo,35.68,139.77,40\nQuito,-0.18,-78.47,2850\n"
                          "Svalbard,78.22,15.65,10\n";
  const std::string nav = std::string(TEST_DATA_DIR) + "/brdc1820.10n";
  const std::vector<std::string> span{"--start", "2010-07-01", "--step", "300", "--threads", "3"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* bar;      // what the bar counts
    const char* summary;  // the last line on the terminal
  } cases[] = {
      {"one site",
       {"--site", "35,139,50"},
       "/288 epochs, ",
       "skyplan: 32 satellites x 288 epochs to standard output\n"},
      {"sites",
       {"--sites", sites},
       "/3 sites, ",
       "skyplan: 3 sites x 288 epochs to standard output\n"},
      {"grid",
       {"--grid", "-60:60:30,-180:180:60"},
       "/24 cells, ",
       "skyplan: 24 cells x 288 epochs to standard output\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), span.begin(), span.end());
    args.push_back(nav);
    const Ran plain = skyplan(args, Where::file, tmp / "plain.out");
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Warnings only (the file holds a copied record): no bar, no summary line.
    EXPECT_EQ(plain.err.find("skyplan: ["), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find(" epochs to "), std::string::npos) << plain.err;
    ASSERT_FALSE(plain.out.empty());

    const Ran shown = skyplan(args, Where::terminal, tmp / "shown.out");
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, plain.out);
    const std::string& e = shown.err;
    EXPECT_EQ(e.rfind(plain.err + "\rskyplan: [", 0), 0u) << e;
    EXPECT_NE(e.find(c.bar), std::string::npos) << e;
    const std::string tail = std::string("\r\x1b[K") + c.summary;  // the bar cleared first
    ASSERT_GE(e.size(), tail.size()) << e;
    EXPECT_EQ(e.substr(e.size() - tail.size()), tail) << e;

    // The report on the terminal too: no bar to cut its rows, the summary line after them.
    const Ran both = skyplan(args, Where::both, tmp / "both.out");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.err, plain.err + plain.out + c.summary);

    args.insert(args.begin(), "--quiet");
    const Ran quiet = skyplan(args, Where::terminal, tmp / "quiet.out");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, plain.err);
    EXPECT_EQ(quiet.out, plain.out);
  }
}

// The report's buffer belongs to the thread that writes the rows. std::cerr is tied to
// std::cout, so a bar drawn from the ticker's thread on a tied stream would flush the
// report from there while rows go in, and rows were lost and doubled.
TEST(Progress, TickerNeverFlushesTheReportFromItsThread) {
  struct Report : std::stringbuf {
    std::thread::id writer = std::this_thread::get_id();
    std::atomic<int> foreign_syncs{0};
    int sync() override {
      if (std::this_thread::get_id() != writer) ++foreign_syncs;
      return std::stringbuf::sync();
    }
  } buf;
  std::ostream report(&buf);
  std::ostringstream bar;
  bar.tie(&report);
  {
    elvkit::skyplan::ProgressTicker ticker(bar, "skyplan", 10, 1, "sites", true);
    for (int row = 0; row < 10; ++row) {
      report << "row " << row << '\n';
      ticker.counter()->fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the bar draws at once
    }
    ticker.finish();
    EXPECT_EQ(bar.tie(), &report);  // given back
  }
  EXPECT_NE(bar.str().find("skyplan: ["), std::string::npos);
  EXPECT_EQ(buf.foreign_syncs, 0);
}

// The same from the outside: many sites, the bar on a terminal, the report in a file.
TEST(Progress, ManySitesReportIsTheSameWithTheBar) {
  const skyplan_test::TempDir tmp;
  const std::string sites = tmp / "sites.csv";
  {
    std::ofstream s(sites);
    s << "name,lat,lon,hgt\n";
    for (int i = 0; i < 200000; ++i)
      s << "S" << i << ',' << (i % 170) - 85 << ',' << (i % 359) - 179 << ",0\n";
  }
  const std::vector<std::string> args{"--sites",
                                      sites,
                                      "--start",
                                      "2010-07-01",
                                      "--step",
                                      "3600",
                                      "--stop",
                                      "2010-07-01T06:00",
                                      "--threads",
                                      "4",
                                      std::string(TEST_DATA_DIR) + "/brdc1820.10n"};
  std::vector<std::string> quiet = args;
  quiet.insert(quiet.begin(), "--quiet");
  const Ran q = skyplan(quiet, Where::file, tmp / "q.out");
  ASSERT_EQ(q.status, 0) << q.err;
  const Ran shown = skyplan(args, Where::terminal, tmp / "shown.out");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find("skyplan: ["), std::string::npos);
  EXPECT_TRUE(shown.out == q.out) << shown.out.size() << " bytes against " << q.out.size();
}

}  // namespace
