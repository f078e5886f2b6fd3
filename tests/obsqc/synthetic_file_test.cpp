// obsqc on a RINEX 3 file written here: codes and phases made from a range, an ionosphere
// and a known multipath, with two slips (one flagged, one not), a satellite's gap, a
// receiver gap and a clock jump of 1 ms put in; the program must find each of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "obsqc/cli.hpp"

namespace {

constexpr double light = 299'792'458.0;
constexpr int n_epochs = 200;

// Range and ionosphere are straight lines in the epoch number k, at 30 s a step. The multipath
// sine repeats every 10 epochs, and the gaps, slips and clock jump all fall on multiples of 10, so
// every arc holds whole periods: its mean is zero and its RMS is mp_m / sqrt(2).
struct Signals {
  double f1, f2, range0_m, rate_m_s, iono0_m, iono_rate_m_s, mp_m;
  [[nodiscard]] double range(int k) const { return range0_m + rate_m_s * 30.0 * k; }
  [[nodiscard]] double iono1(int k) const { return iono0_m + iono_rate_m_s * 30.0 * k; }
  // The delay grows with the inverse square of the frequency: 2 m on 1575.42 MHz is about 3.29 m
  // on 1227.60 MHz.
  [[nodiscard]] double iono2(int k) const { return iono1(k) * (f1 / f2) * (f1 / f2); }
  [[nodiscard]] double mp(int k) const { return mp_m * std::sin(2 * std::numbers::pi * k / 10.0); }
};

// One observation field: F14.3, loss-of-lock and strength digits.
std::string field(double v, int lli = 0) {
  char b[32];
  // 16 columns in all: 42.5 becomes "42.500" padded to 14, then two blanks. An lli of 0 is left
  // blank, and only one digit fits. Three decimals round codes to 1 mm and phases to 0.001 cycle,
  // hence the tolerances of 0.002 in the tests.
  std::snprintf(b, sizeof b, "%14.3f%c ", v, lli ? static_cast<char>('0' + lli) : ' ');
  return b;
}

std::string header_line(const std::string& text, const std::string& label) {
  std::string l = text;
  // The label has to begin at column 60; longer text would be cut here.
  l.resize(60, ' ');
  return l + label + "\n";
}

std::string synthetic_file() {
  std::string t;
  t += header_line("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
  t += header_line("SYNTH", "MARKER NAME");
  t += header_line("  4027893.7000   307045.6000  4919475.0000", "APPROX POSITION XYZ");
  // two() below writes its fields in exactly this order. The R list has no S1C, so R05 must be
  // written without strength or its second code would land in the wrong column.
  t += header_line("G    5 C1C L1C S1C C2W L2W", "SYS / # / OBS TYPES");
  t += header_line("R    4 C1C L1C C2C L2C", "SYS / # / OBS TYPES");
  t += header_line("    30.000", "INTERVAL");
  t += header_line("  2024     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
  t += header_line("  1 R05  1", "GLONASS SLOT / FRQ #");
  t += header_line("", "END OF HEADER");
  const Signals g1{1575.42e6, 1227.60e6, 2.1e7, 300.0, 2.0, 0.001, 0.5};
  const Signals g2{1575.42e6, 1227.60e6, 2.4e7, -200.0, 5.0, -0.0005, 0.0};
  // These frequencies are those of channel 1, as the header gives for R05: 1602 + 0.5625 and 1246
  // + 0.4375 MHz. The two must agree or the ionosphere would not cancel.
  const Signals r5{1602.5625e6, 1246.4375e6, 1.9e7, 100.0, 8.0, 0.01, 0.2};
  for (int k = 0; k < n_epochs; ++k) {
    if (k >= 180 && k < 190) continue;  // the receiver's gap
    // 1 ms of light travel, 299792.458 m, goes onto the codes only; the phases run on unchanged.
    const double jump = k >= 170 ? light * 1e-3 : 0.0;
    std::vector<std::string> lines;
    // Mind the argument order: the L2 flag comes before the L1 flag.
    const auto two = [&](const std::string& sat, const Signals& s, double n1, double n2, int lli2,
                         int lli1, bool strength) {
      std::string l = sat + field(s.range(k) + s.iono1(k) + s.mp(k) + jump) +
                      field((s.range(k) - s.iono1(k)) * s.f1 / light + 1e6 + n1, lli1);
      if (strength) l += field(42.5);
      l += field(s.range(k) + s.iono2(k) + jump) +
           field((s.range(k) - s.iono2(k)) * s.f2 / light - 3e5 + n2, lli2);
      lines.push_back(l);
    };
    // G01: lock lost at 50-59 (flagged when it returns), a one-cycle L1 slip at 100 with no
    // flag, a one-cycle L2 slip at 150 with its flag.
    if (k < 50 || k > 59)
      two("G01", g1, k >= 100 ? 1.0 : 0.0, k >= 150 ? -1.0 : 0.0, k == 60 || k == 150 ? 1 : 0,
          k == 60 ? 1 : 0, true);
    two("G02", g2, 0, 0, 0, 0, true);
    two("R05", r5, 0, 0, 0, 0, false);
    char epoch[64];
    // The count comes from lines, so the satellites are gathered before this line is written: 3 as
    // a rule, 2 while G01 is away. For k = 125, 3750 s gives 01 02 30.
    std::snprintf(epoch, sizeof epoch, "> 2024 01 01 %02d %02d %10.7f  0%3zu\n", k * 30 / 3600,
                  k * 30 / 60 % 60, (k * 30) % 60 * 1.0, lines.size());
    t += epoch;
    for (const auto& l : lines)
      t += l + "\n";
  }
  return t;
}

// The first line names the columns. Rows that share a key overwrite each other, so the key must be
// unique in the report asked for.
std::map<std::string, std::map<std::string, std::string>> rows_by(const std::string& csv,
                                                                  const std::string& key) {
  std::istringstream in(csv);
  std::string line;
  std::vector<std::string> names;
  std::map<std::string, std::map<std::string, std::string>> out;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string x;
    while (std::getline(ls, x, ','))
      f.push_back(x);
    // getline yields nothing after a final comma, so an empty last field is added by hand to keep
    // its column in the row.
    if (line.size() && line.back() == ',') f.push_back("");
    if (names.empty()) {
      names = f;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size() && i < f.size(); ++i)
      row[names[i]] = f[i];
    out[row[key]] = row;
  }
  return out;
}

class SyntheticFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("obsqc_synthetic_" + std::to_string(::getpid()) + ".24o");
    std::ofstream(path_) << synthetic_file();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string run(std::vector<std::string> args) {
    args.insert(args.begin(), path_.string());
    std::ostringstream out, err;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; a failed run still
    // hands back its text.
    EXPECT_EQ(elvkit::obsqc::cli::run(args, out, err), 0) << err.str();
    err_ = err.str();
    return out.str();
  }
  std::filesystem::path path_;
  std::string err_;
};

TEST_F(SyntheticFile, SlipsMultipathClockJumpAndGapsFound) {
  const auto sats = rows_by(run({"--report", "satellites"}), "sat");
  // err_ holds the messages of the latest run only, so this check must come before the next run().
  EXPECT_NE(err_.find("no orbits given"), std::string::npos);
  ASSERT_EQ(sats.size(), 3u);
  const auto& g01 = sats.at("G01");
  EXPECT_EQ(g01.at("phases"), "L1C+L2W");
  // The slips at 100 and 150. Only the second carries a flag; the flag at 60 follows a gap and
  // starts a new arc.
  EXPECT_EQ(g01.at("slips"), "2");
  EXPECT_EQ(g01.at("slips_lli"), "1");
  EXPECT_EQ(g01.at("slips_gf"), "2");
  // 200 epochs less 10 of its own gap and 10 of the receiver's.
  EXPECT_EQ(g01.at("observed"), "180");
  // 0.5 m of sine: 0.354 m RMS, the millimetres of the file's rounding beside it.
  EXPECT_NEAR(std::stod(g01.at("mp1_rms_m")), 0.5 / std::sqrt(2.0), 0.002);
  EXPECT_NEAR(std::stod(g01.at("mp2_rms_m")), 0.0, 0.002);
  EXPECT_EQ(sats.at("G02").at("slips"), "0");
  EXPECT_NEAR(std::stod(sats.at("G02").at("mp1_rms_m")), 0.0, 0.002);
  // GLONASS on its frequency channel from the header.
  EXPECT_EQ(sats.at("R05").at("slips"), "0");
  EXPECT_NEAR(std::stod(sats.at("R05").at("mp1_rms_m")), 0.2 / std::sqrt(2.0), 0.002);

  const auto summary = rows_by(run({}), "system");
  const auto& all = summary.at("all");
  EXPECT_EQ(all.at("epochs"), "200");
  EXPECT_EQ(all.at("epochs_in_file"), "190");
  EXPECT_EQ(all.at("data_gaps"), "1");
  EXPECT_EQ(all.at("missing_epochs"), "10");
  EXPECT_EQ(all.at("clock_jumps"), "1");
  EXPECT_EQ(summary.at("G").at("slips"), "2");

  // Limited to GPS because GLONASS has a C1C and L1C too, and rows keyed by code would collide.
  const auto signals = rows_by(run({"--report", "signals", "--systems", "G"}), "code");
  EXPECT_EQ(signals.at("L2W").at("slips_lli"), "1");
  EXPECT_EQ(signals.at("C1C").at("mp_pair"), "L1C+L2W");
  EXPECT_EQ(signals.at("S1C").at("mean_strength"), "42.5");
}

// Every report into its own file in one run: the same text as each alone on standard output.
TEST_F(SyntheticFile, ReportFilesHoldWhatEachReportWrites) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("obsqc_reports_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::vector<std::string> kinds = {"summary", "satellites", "signals", "passes"};
  std::vector<std::string> args = {"--format", "json"};
  for (const auto& k : kinds) {
    args.push_back("--" + k);
    args.push_back((dir / k).string());
  }
  const std::string summary = run(args);
  for (const auto& k : kinds) {
    SCOPED_TRACE(k);
    std::ifstream in(dir / k);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), run({"--format", "json", "--report", k}));
  }
  // Asking for the files must not change what goes to standard output, the summary by default.
  EXPECT_EQ(summary, run({"--format", "json"}));
  std::filesystem::remove_all(dir);
}

// The day in two files, given in either order: the same check as the one file.
TEST_F(SyntheticFile, FilesOfOneReceiverJoinInTimeOrder) {
  const std::string text = synthetic_file();
  const std::size_t body = text.find('\n', text.find("END OF HEADER")) + 1;
  // 00:50 is epoch 100, where G01 slips without a flag, so the slip lies right on the join and
  // shows only if arcs carry over from one file to the next.
  const std::size_t half = text.find("\n> 2024 01 01 00 50", body) + 1;
  // A failed search gives npos, which + 1 turns into 0, and stops the test here.
  ASSERT_GT(half, body);
  const auto dir = std::filesystem::temp_directory_path();
  const auto a = dir / ("obsqc_part_a_" + std::to_string(::getpid()) + ".24o");
  const auto b = dir / ("obsqc_part_b_" + std::to_string(::getpid()) + ".24o");
  std::ofstream(a) << text.substr(0, half);
  // The second part repeats the header, as each file must be readable alone.
  std::ofstream(b) << text.substr(0, body) << text.substr(half);
  const std::string whole = run({"--report", "satellites"});
  std::ostringstream out, err;
  ASSERT_EQ(elvkit::obsqc::cli::run({b.string(), a.string(), "--report", "satellites"}, out, err),
            0)
      << err.str();
  EXPECT_EQ(out.str(), whole);
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

}  // namespace
