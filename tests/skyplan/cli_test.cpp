// The command line without a process: what each option becomes, and the usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "skyplan/cli.hpp"

namespace sp = elvkit::skyplan;
namespace cli = elvkit::skyplan::cli;

namespace {

using Args = std::vector<std::string>;

// A command line with the receiver and a navigation file, plus extra.
Args with_site(Args extra) {
  // The navigation file goes last, after extra, so an option in extra has to bring its own value:
  // one left without would stand right before nav.rnx.
  Args a{"--site", "35,139,50"};
  a.insert(a.end(), extra.begin(), extra.end());
  a.push_back("nav.rnx");
  return a;
}

TEST(Cli, DefaultsAndConversions) {
  const cli::Command d = cli::parse(with_site({}));
  // Stops the test if the line was not taken as a run, since the option values checked below
  // belong to a run.
  ASSERT_EQ(d.kind, cli::Command::Kind::run);
  EXPECT_EQ(d.opt.step_s, 60.0);
  EXPECT_EQ(d.opt.mask_deg, 10.0);
  // Six by default, fewer than the seven letters GRECJIS that the --systems error further down
  // lists.
  EXPECT_EQ(d.opt.systems.size(), 6u);
  EXPECT_EQ(d.opt.report, sp::Report::epochs);
  // Only a lower bound: no exact default is pinned, but zero threads would fail.
  EXPECT_GE(d.opt.threads, 1u);
  EXPECT_EQ(d.opt.nav_files, Args{"nav.rnx"});

  // Short and long option names are mixed. Step, mask, systems and report all differ from the
  // defaults checked above, so an option that was parsed but not stored would show.
  const cli::Command c = cli::parse(with_site(
      {"--step", "30", "-m", "5", "--systems", "EG", "-r", "summary", "-f", "json", "-j", "3"}));
  EXPECT_EQ(c.opt.step_s, 30.0);
  EXPECT_EQ(c.opt.mask_deg, 5.0);
  // Fatal on a wrong size, because the next check indexes the vector. "EG" has to keep its typed
  // order: sorting G to the front would change the first system.
  ASSERT_EQ(c.opt.systems.size(), 2u);
  EXPECT_EQ(c.opt.systems[0], elvkit::gnss::System::galileo);  // TDOP is its clock
  EXPECT_EQ(c.opt.report, sp::Report::summary);
  EXPECT_EQ(c.opt.format, sp::Format::json);
  EXPECT_EQ(c.opt.threads, 3u);

  // A date alone is the whole day on the chosen scale; as --stop, up to its end.
  const auto day = [](int n) { return *elvkit::gnss::from_calendar({2023, 1, n, 0, 0, 0.0}); };
  // With no --stop, the end is the next midnight, and stop_open marks that midnight as outside the
  // span. At the default step of 60 s the last epoch of the day would be 23:59:00.
  const cli::Command whole = cli::parse(with_site({"--start", "2023-01-01"}));
  EXPECT_EQ(whole.opt.start, day(1));
  EXPECT_EQ(whole.opt.stop, day(2));
  EXPECT_TRUE(whole.opt.stop_open);
  const cli::Command until = cli::parse(with_site({"--stop", "2023-01-01"}));
  EXPECT_EQ(until.opt.stop, day(2));
  EXPECT_TRUE(until.opt.stop_open);
  // GPS time has been 18 s ahead of UTC since 2017, so midnight UTC on 2023-01-01 is 00:00:18 on
  // the scale of day(1).
  const cli::Command utc = cli::parse(with_site({"--time-scale", "utc", "--start", "2023-01-01"}));
  EXPECT_EQ(utc.opt.start, elvkit::gnss::add(day(1), 18.0));

  // Neither line names a receiver or a navigation file, which a run is refused for: help and
  // version have to be settled before those checks.
  EXPECT_EQ(cli::parse({"--help"}).kind, cli::Command::Kind::help);
  EXPECT_EQ(cli::parse({"--version"}).kind, cli::Command::Kind::version);
}

// Each row is a command line that parse must refuse and the exact text it must throw. The messages
// are compared whole, so rewording one in the program means changing its row here.
TEST(Cli, UsageErrorsNameTheOption) {
  struct Case {
    Args args;
    const char* message;
  };
  // The grid sizes follow from the spacing: 0.01 degrees gives 36000 x 18000 = 648000000 cells,
  // and 83.6 GB over them is about 129 bytes of CSV each. At 0.05 degrees there are 7200 x 3600 =
  // 25920000 cells, which pass 10 GB only because a JSON line takes about 400 bytes. In the --map
  // rows the extension is what follows the last dot, with its case kept, so the dot in the folder
  // a.b does not count.
  const Case cases[] = {
      {with_site({"--step", "0"}), "--step: '0' is not a number of seconds from 0.001 to 604800"},
      {with_site({"--threads", "2.5"}), "--threads: bad number '2.5'"},
      {with_site({"--report", "hourly"}),
       "--report: unknown report 'hourly' (epochs, satellites, summary or windows)"},
      {{"nav.rnx"}, "give the receiver with --site, --sites or --grid"},
      {with_site({"--sites", "s.csv"}), "give one of --site, --sites and --grid"},
      {{"--grid", "1", "--sites", "s.csv", "nav.rnx"}, "give one of --site, --sites and --grid"},
      {{"--grid", "7", "nav.rnx"}, "--grid 7: lat span 180 is not a whole number of spacings 7"},
      {{"--grid", "1", "--grid-height", "x", "nav.rnx"}, "--grid-height: bad number 'x'"},
      {{"--grid", "1", "--report", "epochs", "nav.rnx"},
       "--grid gives one summary per cell: --report epochs needs --site"},
      // A report of tens of GB started without a word: past 10 GB it needs --force.
      {{"--grid", "0.01", "nav.rnx"},
       "--grid 0.01: 648000000 cells, about 83.6 GB of CSV, more than the 10 GB written without "
       "--force: a coarser grid or a region, or --force"},
      {{"--grid", "0.05", "--format", "json", "nav.rnx"},
       "--grid 0.05: 25920000 cells, about 10.4 GB of JSON Lines, more than the 10 GB written "
       "without --force: a coarser grid or a region, or --force"},
      {{"--grid", "1", "--skyplot", "a.svg", "nav.rnx"},
       "the charts draw one receiver: they need --site"},
      {with_site({"--map", "m.svg"}), "--map and --map-metric draw a grid: they need --grid"},
      {{"--grid", "1", "--map", "world.jpg", "nav.rnx"},
       "--map world.jpg: the map is written as .svg or .png, not .jpg"},
      {{"--merge", "--map", "a.b/world.Pdf", "a.csv"},
       "--map a.b/world.Pdf: the map is written as .svg or .png, not .Pdf"},
      {{"--grid", "1", "--map-metric", "best", "nav.rnx"},
       "--map-metric: unknown metric 'best' (mean_in_view, min_in_view, max_in_view, "
       "frac_pdop_ok, frac_sats_ok, frac_ge_8, worst_pdop, usable_fraction, usable_hours)"},
      {with_site({"--merge"}), "--merge takes grid summaries only: no --site, --sites or --grid"},
      // The pieces' options would be dropped without a word: refused.
      // --systems and --mask name the pieces' in the merged map's title; the rest are refused.
      {{"--merge", "--systems", "GX", "a.csv"},
       "--systems GX: unknown system 'X' (letters of GRECJIS)"},
      {{"--merge", "--start", "2023-01-01", "a.csv"},
       "--merge: --start is an option of the pieces' runs, not of their merge"},
      {{"--merge", "--format", "xml", "a.csv"}, "--format: unknown format 'xml' (csv or json)"},
      // Given with their default values: still the pieces' options.
      {{"--merge", "--step", "60", "a.csv"},
       "--merge: --step is an option of the pieces' runs, not of their merge"},
      {{"--merge", "--grid-height", "0", "a.csv"},
       "--merge: --grid-height is an option of the pieces' runs, not of their merge"},
      // An empty value took the default without a word.
      {with_site({"--utc-offset", ""}), "--utc-offset: empty value"},
      {with_site({"--systems", ""}), "--systems: empty value"},
      {with_site({"--start", ""}), "--start: empty value"},
      {with_site({"-o", ""}), "--output: empty value"},
      {with_site({"--report", ""}), "--report: empty value"},
      {with_site({"--step", ""}), "--step: empty value"},
      {{"--merge", "--html", "", "a.csv"}, "--html: empty value"},
      {with_site({"--start", "2023-01-02", "--stop", "2023-01-01T12:00"}),
       "no epochs: the start 2023-01-02T00:00:00 is after the stop 2023-01-01T12:00:00"},
      // A date as the stop is up to its end: a start there has no epoch either, and the
      // times are those of the scale they were typed on.
      {with_site({"--start", "2023-01-02", "--stop", "2023-01-01"}),
       "no epochs: the start 2023-01-02T00:00:00 is not before the stop 2023-01-01 (a whole "
       "day, ending at 2023-01-02T00:00:00)"},
      {with_site({"--utc-offset", "+09:00", "--start", "2023-01-02", "--stop", "2023-01-01"}),
       "no epochs: the start 2023-01-02T00:00:00+09:00 is not before the stop 2023-01-01 (a "
       "whole day, ending at 2023-01-02T00:00:00+09:00)"},
      {with_site({"--utc-offset", "+09:00", "--start", "2023-01-02T09:00", "--stop",
                  "2023-01-02T08:59:59.5"}),
       "no epochs: the start 2023-01-02T09:00:00.0+09:00 is after the stop "
       "2023-01-02T08:59:59.5+09:00"},
      {with_site({"--time-scale", "local"}),
       "--time-scale local: give the offset from UTC with --utc-offset +HH:MM or a time zone "
       "name"},
  };
  for (const Case& c : cases) {
    // The arguments are not printed on a failure, so the expected message is what identifies the
    // row.
    SCOPED_TRACE(c.message);
    try {
      (void)cli::parse(c.args);
      // Reached only when parse returned without throwing. The failure is not fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {  // InputError or cmdline::UsageError
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The same grid as the refused row above, 36000 x 18000 cells, with --force added. It is only
// parsed, never run, so no report of that size is written.
TEST(Cli, ForceTakesALargeGrid) {
  EXPECT_EQ(cli::parse({"--grid", "0.01", "--force", "nav.rnx"}).opt.grid->cells(), 648000000u);
}

// Status 2 is a usage error and 0 is success; the last test of the file covers 1, a report that
// cannot be written.
TEST(Cli, RunReturnsTheStatus) {
  std::ostringstream out, err;
  // The message goes to the error stream alone, so a redirected report never has it mixed in.
  EXPECT_EQ(cli::run(with_site({"--mask", "91"}), out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "skyplan: --mask: 91 out of range [-90, 90]\n");

  // Fresh streams, because err still holds the message from the run before and would fail the
  // check for emptiness.
  std::ostringstream help, none;
  EXPECT_EQ(cli::run({"--help"}, help, none), 0);
  EXPECT_NE(help.str().find("Usage: skyplan"), std::string::npos);
  EXPECT_EQ(none.str(), "");
}

// Two outputs named for one file: the later replaced the earlier without a word (the page by
// the CSV). The same name, the same file by other names, a link; a device takes any number.
TEST(Cli, OutputsShareNoFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "skyplan_cli_outputs";
  // Leftovers of an interrupted run would make the link calls below throw, as the names would
  // already exist.
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  const std::string a = (dir / "a.x").string();
  { std::ofstream(a) << "page\n"; }
  // A hard link is a second name for the same file, which no comparison of resolved paths can
  // reveal: it takes the identity of the file itself. The file must exist before it can be linked.
  fs::create_hard_link(a, dir / "hard.x");
  fs::create_symlink(a, dir / "soft.x");
  // The rows that go through this link name p.html, which is never created, so the match has to
  // come from resolving the folder.
  fs::create_directory_symlink(dir / "sub", dir / "via");
  // The message names the options in a fixed order, not the typed one: --html given before -o is
  // still reported after --output.
  struct Case {
    Args args;
    std::string message;  // empty: accepted
  } cases[] = {
      {with_site({"-o", "same.x", "--html", "same.x"}),
       "--output same.x and --html same.x name one file: give each output its own"},
      {with_site({"--skyplot", "p.svg", "--dop", "./p.svg"}),
       "--skyplot p.svg and --dop ./p.svg name one file: give each output its own"},
      {with_site({"--timeline", "nosuch/../t.svg", "--elevation", "t.svg"}),
       "--timeline nosuch/../t.svg and --elevation t.svg name one file: give each output its "
       "own"},
      {with_site({"-o", a, "--visibility", (dir / "hard.x").string()}),
       "--output " + a + " and --visibility " + (dir / "hard.x").string() +
           " name one file: give each output its own"},
      {with_site({"--html", (dir / "soft.x").string(), "-o", a}),
       "--output " + a + " and --html " + (dir / "soft.x").string() +
           " name one file: give each output its own"},
      {with_site({"--html", (dir / "via/p.html").string(), "-o", (dir / "sub/p.html").string()}),
       "--output " + (dir / "sub/p.html").string() + " and --html " +
           (dir / "via/p.html").string() + " name one file: give each output its own"},
      {{"--grid", "1", "--map", "w.svg", "--html", "w.svg", "nav.rnx"},
       "--html w.svg and --map w.svg name one file: give each output its own"},
      {with_site({"-o", "/dev/null", "--html", "/dev/null"}), ""},
      {with_site({"-o", "-", "--html", "-"}), ""},
      {with_site({"-o", "r.csv", "--html", "r.html"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      (void)cli::parse(c.args);
      // A row with an empty message passes here; any other row that gets this far was wrongly
      // accepted.
      EXPECT_EQ(c.message, "") << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  fs::remove_all(dir);
}

// The report to a file with -o ("-": standard output), written whole; the summary line on a
// terminal names where it went.
TEST(Cli, ReportToAFileOrStandardOutput) {
  const std::string nav = std::string(TEST_DATA_DIR) + "/brdc1820.10n";
  // Keep -q last: the run to a file drops it by erasing the final element. Times are GPS week and
  // seconds, 345600 being four days into week 1590, which is day 182 of 2010, the day of the
  // navigation file. The span of 600 s at a step of 300 s keeps the report short.
  const Args base{"--site",      "35,139,50", "--start", "1590:345600", "--stop",
                  "1590:346200", "--step",    "300",     "-q"};
  Args to_stdout = base;
  to_stdout.insert(to_stdout.end(), {"-o", "-", nav});
  std::ostringstream out, err;
  ASSERT_EQ(cli::run(to_stdout, out, err, true), 0) << err.str();
  // A search from the end limited to position 0 is a test for a prefix: the report must begin with
  // its header.
  EXPECT_EQ(out.str().rfind("time_gps,", 0), 0u);

  const std::string file = ::testing::TempDir() + "skyplan_cli_report.csv";
  Args to_file = base;
  to_file.erase(to_file.end() - 1);  // not quiet: the summary line
  to_file.insert(to_file.end(), {"-o", file, nav});
  std::ostringstream none, says;
  ASSERT_EQ(cli::run(to_file, none, says, true), 0) << says.str();
  EXPECT_EQ(none.str(), "");
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The file must hold exactly what standard output received for the same options.
  EXPECT_EQ(text, out.str());
  const std::string e = says.str();
  const std::string tail = " epochs to " + file + "\n";
  // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(e.size(), tail.size());
  // Only the end is compared, so the wording and the count before it can change freely.
  EXPECT_EQ(e.substr(e.size() - tail.size()), tail) << e;
  std::remove(file.c_str());

  // This copy still has -q, so the check also shows that quiet does not silence errors.
  Args nowhere = base;
  nowhere.insert(nowhere.end(), {"-o", "/nosuch/r.csv", nav});
  std::ostringstream o2, e2;
  EXPECT_EQ(cli::run(nowhere, o2, e2), 1);
  EXPECT_EQ(e2.str(), "skyplan: /nosuch/r.csv: cannot write: no folder /nosuch\n");
}

}  // namespace
