// The observation reader: real files of RINEX 2.00 to 3.04 against values read off their
// text by hand, times on each time system, events and slip records, hostile files (each
// with its message and nothing else lost), input errors, pieces read at once, merging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "elvkit/gnss/obs_text.hpp"
#include "elvkit/gnss/observations.hpp"
#include "tests/support/gnss_data.hpp"

namespace {

using namespace elvkit::gnss;
using elvkit::testsupport::gnss_data;

std::string obs_path(const std::string& name) {
  return gnss_data("obs/" + name);
}

// The value, LLI and strength of sat's code at epoch i, NaN / 0 when absent.
struct Cell {
  double value = std::nan("");
  int lli = 0, ssi = 0;
};
Cell cell(const ObsData& d, std::string_view code, std::size_t i, std::string_view sat) {
  const ObsSignal* s = d.signal(code);
  const auto id = parse_sat_id(sat);
  if (s == nullptr || !id) return {};
  const auto j = d.sat_index(*id);
  if (!j || i >= d.n_epochs()) return {};
  const std::size_t k = i * d.n_sats() + *j;
  return {s->values[k], s->lli[k], s->ssi[k]};
}

bool has_problem(const ObsData& d, std::size_t line, std::string_view what) {
  for (const Problem& p : d.problems)
    if ((line == 0 || p.line == line) && p.what.find(what) != std::string::npos) return true;
  return false;
}

// A header line: its content padded to column 60, then the label.
std::string hl(std::string content, const char* label) {
  content.resize(60, ' ');
  return content + label + "\n";
}
std::string problems_text(const ObsData& d) {
  std::string s;
  for (const Problem& p : d.problems)
    s += to_string(p) + "\n";
  return s;
}

// Real files: shape, and one value per file as its text writes it.
TEST(ObsRead, RealFiles) {
  struct Case {
    const char* name;
    double version;
    std::size_t epochs, sats, signals, problems;
    const char* code;
    std::size_t epoch;
    const char* sat;
    double value;
    int lli, ssi;
  };
  const Case cases[] = {
      // RINEX 2: 14 satellites (a continuation line), 7 types (two lines per record).
      {"demo.10o", 2.11, 2, 14, 7, 0, "S2", 0, "S24", std::nan(""), 0, 0},
      {"demo.10o", 2.11, 2, 14, 7, 0, "P2", 0, "G12", 20306771.779, 0, 9},
      {"demo.10o", 2.11, 2, 14, 7, 0, "C1", 1, "R11", 25116253.066, 0, 7},
      {"demo3.10o", 3.01, 2, 14, 8, 0, "L1C", 0, "G07", 118767195.326, 0, 8},
      {"minimal2.10o", 2.11, 1, 8, 7, 0, "L1", 0, "R19", 129262004.577, 0, 8},
      {"minimal3.10o", 3.01, 1, 8, 8, 0, "S1C", 0, "R19", 47.0, 0, 0},
      // 22 types: five lines per record.
      {"AJAC3550.21O", 2.11, 2, 26, 22, 0, "D8", 0, "E12", -602.054, 0, 0},
      {"KOSG0010.95O", 2.00, 3, 18, 5, 0, "P2", 0, "G01", std::nan(""), 0, 0},
      // Flag 4 events between the epochs, values with no strength digit.
      {"07590920.05o", 2.10, 120, 11, 4, 0, "L2", 0, "G03", 43647388.242, 4, 0},
      {"14601736.18o", 2.11, 3, 13, 7, 0, "L1", 0, "E07", 135626313.276, 1, 6},
      {"rinex_obs_mixed_types.20o", 3.03, 5, 21, 8, 0, "L5X", 0, "E21", -326929.017, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.code + " " + c.sat);
    const ObsData d = read_obs_file(obs_path(c.name));
    EXPECT_DOUBLE_EQ(d.header.version, c.version);
    EXPECT_EQ(d.n_epochs(), c.epochs);
    EXPECT_EQ(d.n_sats(), c.sats);
    EXPECT_EQ(d.signals.size(), c.signals);
    EXPECT_EQ(d.problems.size(), c.problems) << problems_text(d);
    const Cell got = cell(d, c.code, c.epoch, c.sat);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got.value)) << got.value;
    } else {
      EXPECT_EQ(got.value, c.value);  // exact: the decimal's nearest double
    }
    EXPECT_EQ(got.lli, c.lli);
    EXPECT_EQ(got.ssi, c.ssi);
    for (const ObsSignal& s : d.signals) {
      EXPECT_EQ(s.values.size(), d.n_epochs() * d.n_sats());
      EXPECT_EQ(s.lli.size(), s.values.size());
      EXPECT_EQ(s.ssi.size(), s.values.size());
    }
  }
}

TEST(ObsRead, Header) {
  const ObsData d = read_obs_file(obs_path("demo3.10o"));
  const ObsHeader& h = d.header;
  EXPECT_EQ(h.file_system, 'M');
  EXPECT_EQ(h.marker_name, "MRKR");
  EXPECT_EQ(h.marker_number, "9080.1.34");
  EXPECT_EQ(h.receiver_number, "IR2200716006");
  EXPECT_EQ(h.receiver_type, "ASHTECH UZ-12");
  EXPECT_EQ(h.receiver_version, "CQ00");
  EXPECT_EQ(h.antenna_number, "482");
  EXPECT_EQ(h.antenna_type, "AOAD/M_T        NONE");
  ASSERT_TRUE(h.approx_position);
  EXPECT_EQ(h.approx_position->x, 4789028.4701);
  EXPECT_EQ(h.approx_position->z, 4195017.0310);
  EXPECT_EQ(h.antenna_height_m, 0.9030);
  ASSERT_TRUE(h.interval_s);
  EXPECT_EQ(*h.interval_s, 30.0);
  ASSERT_TRUE(h.first_obs && h.last_obs);
  EXPECT_EQ(to_iso(h.first_obs->gps), "2010-03-05T00:00:00");
  EXPECT_EQ(to_iso(h.last_obs->gps), "2010-03-05T23:59:30");
  EXPECT_EQ(h.time_system, ObsTimeSystem::gps);
  ASSERT_EQ(h.glonass_slots.size(), 3u);
  EXPECT_EQ(h.glonass_slots[0].slot, 11);
  EXPECT_EQ(h.glonass_slots[0].frequency, -5);
  EXPECT_EQ(h.glonass_slots[1].frequency, 3);
  ASSERT_TRUE(h.leap_seconds);
  EXPECT_EQ(*h.leap_seconds, 15);
  EXPECT_EQ(h.codes(System::gps).size(), 7u);
  EXPECT_EQ(h.codes(System::glonass), (std::vector<std::string>{"L1C", "C1C", "S1C"}));
  EXPECT_TRUE(h.codes(System::galileo).empty());
  // The clock offset of the epoch line, seconds.
  EXPECT_EQ(d.clock_offset_s[0], -0.123456789012);
  // A RINEX 2 header applies its one list to every system.
  const ObsData d2 = read_obs_file(obs_path("demo.10o"));
  EXPECT_EQ(d2.header.codes(System::sbas), d2.header.codes(System::gps));
  // R19 has a GPS code column only as NaN: the list says what its records hold.
  EXPECT_FALSE(std::isnan(cell(d2, "L2", 0, "G13").value));
}

// Epoch times on each time system, in GPS time.
TEST(ObsRead, TimeSystems) {
  // System R, no time system named: GLONASS time (UTC), 15 leap seconds in March 2010.
  const ObsData glo = read_obs_file(obs_path("default_time_system2.10o"));
  EXPECT_EQ(glo.header.time_system, ObsTimeSystem::glonass);
  ASSERT_EQ(glo.n_epochs(), 1u);
  EXPECT_EQ(to_iso(glo.time[0]), "2010-03-05T00:00:45");
  const std::string head3 =
      hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
      hl("G    1 C1C", "SYS / # / OBS TYPES") +
      hl("  2021    12    21     0     0    0.0000000     XXX", "TIME OF FIRST OBS") +
      hl("", "END OF HEADER") + "> 2021 12 21 00 00 30.2500000  0  1\nG05  20000000.123\n";
  struct Case {
    const char* system;
    const char* iso;
    double frac;
  };
  for (const Case c :
       {Case{"GPS", "2021-12-21T00:00:30", 0.25}, Case{"GAL", "2021-12-21T00:00:30", 0.25},
        Case{"BDT", "2021-12-21T00:00:44", 0.25}, Case{"GLO", "2021-12-21T00:00:48", 0.25}}) {
    std::string text = head3;
    text.replace(text.find("XXX"), 3, c.system);
    const ObsData d = parse_obs(text, "t.rnx");
    ASSERT_EQ(d.n_epochs(), 1u) << c.system;
    EXPECT_EQ(to_iso(d.time[0]), c.iso) << c.system;
    EXPECT_EQ(d.time[0].frac, c.frac);
  }
}

// Flags 2 to 5 are events (flag 3 brings a new site, applied), 6 slip records, 1 kept.
TEST(ObsRead, EventsAndSlips) {
  const ObsData d = read_obs_file(obs_path("14601736.18o"));
  ASSERT_EQ(d.events.size(), 3u);
  EXPECT_EQ(d.events[0].flag, 2);
  EXPECT_EQ(d.events[0].next_epoch, 0u);
  ASSERT_EQ(d.events[0].records.size(), 1u);
  EXPECT_EQ(d.events[1].flag, 3);
  EXPECT_EQ(d.events[1].records.size(), 5u);
  EXPECT_EQ(d.events[1].next_epoch, 1u);
  ASSERT_TRUE(d.events[1].header);
  EXPECT_EQ(d.events[1].header->marker_name, "st");
  EXPECT_EQ(d.events[1].header->antenna_height_m, 2.0);
  ASSERT_TRUE(d.events[1].header->approx_position);
  EXPECT_EQ(d.events[1].header->approx_position->x, -4647137.5830);

  // A flag 4 event changes the types: the records after it are read by the new list.
  const std::string text =
      hl("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
      hl("     2    C1    L1", "# / TYPES OF OBSERV") + hl("", "END OF HEADER") +
      " 21 12 21  0  0  0.0000000  1  1G05\n"
      "  20000000.123   105000000.456 5\n"
      "                            4  1\n" +
      hl("     1    P2", "# / TYPES OF OBSERV") +
      " 21 12 21  0  0 30.0000000  0  1G05\n"
      "  20000010.500 3\n"
      " 21 12 21  0  0 30.0000000  6  1G05\n"
      "        12.0001\n"
      " 21 12 21  0  1  0.0000000  5  0\n";
  const ObsData e = parse_obs(text, "e.21o");
  EXPECT_TRUE(e.problems.empty()) << problems_text(e);
  ASSERT_EQ(e.n_epochs(), 2u);
  EXPECT_EQ(e.flag[0], 1);
  EXPECT_EQ(cell(e, "C1", 0, "G05").value, 20000000.123);
  EXPECT_EQ(cell(e, "L1", 0, "G05").ssi, 5);
  EXPECT_TRUE(std::isnan(cell(e, "C1", 1, "G05").value));
  EXPECT_EQ(cell(e, "P2", 1, "G05").value, 20000010.5);
  EXPECT_EQ(cell(e, "P2", 1, "G05").ssi, 3);
  ASSERT_EQ(e.events.size(), 2u);
  EXPECT_EQ(e.events[0].flag, 4);
  EXPECT_EQ(e.events[0].header->codes(System::gps), std::vector<std::string>{"P2"});
  EXPECT_EQ(e.events[1].flag, 5);
  ASSERT_TRUE(e.events[1].time);
  EXPECT_EQ(to_iso(*e.events[1].time), "2021-12-21T00:01:00");
  // The slip record: P2 is the one type then; its field holds no value, only the LLI.
  ASSERT_EQ(e.slips.size(), 1u);
  EXPECT_EQ(e.slips[0].code, "P2");
  EXPECT_EQ(e.slips[0].value, 12.0);
  EXPECT_EQ(e.slips[0].lli, 1);
  EXPECT_EQ(e.slips[0].line, 11u);
}

// A small RINEX 3 body: epochs of two satellites, G with four codes, R with two.
std::string rec3(const char* sat, double c, double l) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s%14.3f 7%14.3f25%14.3f  %14.3f  ", sat, c, l, -100.5, 45.0);
  return buf;
}
std::string header3() {
  return hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
         hl("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") +
         hl("R    2 C1C L1C", "SYS / # / OBS TYPES") +
         hl("  2021    12    21     0     0    0.0000000     GPS", "TIME OF FIRST OBS") +
         hl("", "END OF HEADER");
}
// Epoch k at k * 30 s from 2021-12-21T00:00, G05 and R10 (n_sats said).
std::string epoch3(int k, int n_sats = 2) {
  const int t = k * 30;
  char buf[64];
  std::snprintf(buf, sizeof buf, "> 2021 12 %02d %02d %02d %02d.0000000  0%3d\n", 21 + t / 86400,
                t / 3600 % 24, t / 60 % 60, t % 60, n_sats);
  return buf + rec3("G05", 20000000.0 + k, 105000000.0 + k) + "\n" +
         rec3("R10", 21000000.0 + k, 110000000.0 + k).substr(0, 35) + "\n";
}
std::string body3(int n) {
  std::string s;
  for (int k = 0; k < n; ++k)
    s += epoch3(k);
  return s;
}

// Every version of 3 and 4 reads the same body; a scale factor divides the values back.
TEST(ObsRead, VersionsAndScaleFactors) {
  const std::string body = body3(2);
  for (const char* version : {"3.00", "3.02", "3.05", "4.00", "4.01", "4.02"}) {
    SCOPED_TRACE(version);
    std::string text = header3() + body;
    text.replace(5, 4, version);
    const ObsData d = parse_obs(text, "v.rnx");
    EXPECT_TRUE(d.problems.empty()) << problems_text(d);
    EXPECT_EQ(cell(d, "L1C", 1, "G05").value, 105000001.0);
  }
  std::string text = header3() + body;
  text.insert(text.find("  2021    12"),
              hl("G   10   1 L1C", "SYS / SCALE FACTOR") + hl("R  100", "SYS / SCALE FACTOR"));
  const ObsData d = parse_obs(text, "s.rnx");
  EXPECT_TRUE(d.problems.empty()) << problems_text(d);
  ASSERT_EQ(d.header.scale_factors.size(), 2u);
  EXPECT_EQ(cell(d, "L1C", 1, "G05").value, 10500000.1);  // the nearest double, exactly
  EXPECT_EQ(cell(d, "C1C", 1, "G05").value, 20000001.0);
  EXPECT_EQ(cell(d, "C1C", 1, "R10").value, 210000.01);
  // Newer than the reader knows: read as the newest it knows, with a problem.
  std::string v5 = header3() + body;
  v5.replace(5, 4, "3.09");
  EXPECT_TRUE(has_problem(parse_obs(v5, "n.rnx"), 1, "newer than this reader knows"));
}

// Hostile input: each damage reported where it is, the rest read.
TEST(ObsRead, HostileTable) {
  const std::string good = header3() + body3(4);  // epoch k at line 6 + 3k
  struct Case {
    const char* what;
    std::string text;
    std::size_t epochs;      // epochs kept
    std::size_t line;        // where the problem is reported (0: any line)
    const char* message;     // part of its text, "" for none at all
    std::size_t last_epoch;  // an epoch whose G05 C1C value must be there
  };
  std::string nul = good;
  nul[good.find("20000002.000") + 3] = '\0';
  std::string crlf;
  for (const char c : good) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string over = good;  // epoch 1 says 3 satellites, 2 follow
  over.replace(over.find("30.0000000  0  2"), 16, "30.0000000  0  3");
  std::string under = good;  // epoch 1 says 1 satellite, 2 follow
  under.replace(under.find("30.0000000  0  2"), 16, "30.0000000  0  1");
  std::string huge = good;
  huge.replace(huge.find("30.0000000  0  2"), 16, "30.0000000  0999");
  std::string flag = good;
  flag.replace(flag.find("30.0000000  0  2"), 16, "30.0000000  7  2");
  std::string letter = good;
  letter.replace(letter.find("30.0000000  0  2"), 16, "30.0000000  x  2");
  std::string badsat = good;
  badsat.replace(badsat.find("G05  20000002"), 3, "X05");
  std::string twice = good;
  twice.replace(twice.find("R10  21000002"), 3, "G05");
  std::string badtime = good;
  badtime.replace(badtime.find("00 01 00.0000000"), 16, "00 61 00.0000000");
  std::string extra = good;
  extra.insert(extra.find("\n", extra.find("G05  20000003")), "  123.000");
  std::string cut_line = good.substr(0, good.find("105000003") + 4);
  std::string mixed = good;  // a RINEX 2 epoch line amid RINEX 3 ones
  mixed.insert(mixed.find("> 2021 12 21 00 01 00"), " 21 12 21  0  0 45.0000000  0  1G05\n");
  const Case cases[] = {
      {"good", good, 4, 0, "", 3},
      {"CRLF line ends", crlf, 4, 0, "", 3},
      {"truncated inside an epoch", good.substr(0, good.find("R10  21000003")), 4, 15,
       "the file ends inside the epoch: 1 of 2", 3},
      {"truncated inside a line", cut_line, 4, 16, "field 2 not read", 3},
      {"NUL in a value", nul, 4, 13, "G05: field 1 not read", 3},
      {"more satellites said than follow", over, 4, 9, "says 3 satellites and 2 follow", 3},
      {"fewer satellites said than follow", under, 4, 11, "not an epoch line", 3},
      {"huge satellite count", huge, 4, 9, "says 999 satellites and 2 follow", 3},
      {"flag 7", flag, 3, 9, "epoch line not read (flag", 3},
      {"flag not a digit", letter, 3, 9, "epoch line not read (flag", 3},
      {"bad satellite", badsat, 4, 13, "no satellite at the start", 3},
      {"satellite twice", twice, 4, 14, "G05 twice in the epoch", 3},
      {"bad time", badtime, 3, 12, "epoch line not read (time)", 3},
      {"more fields than types", extra, 4, 16, "more fields than the header's 4 types", 3},
      {"mixed versions", mixed, 4, 12, "not an epoch line", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ObsData d = parse_obs(c.text, "h.rnx");
    EXPECT_EQ(d.n_epochs(), c.epochs) << problems_text(d);
    if (std::string_view(c.message).empty()) {
      EXPECT_TRUE(d.problems.empty()) << problems_text(d);
    } else {
      EXPECT_TRUE(has_problem(d, c.line, c.message)) << problems_text(d);
    }
    // Nothing else lost: the first epoch and the last one asked for are there in full.
    EXPECT_EQ(cell(d, "C1C", 0, "G05").value, 20000000.0);
    EXPECT_EQ(cell(d, "L1C", 0, "R10").value, 110000000.0);
    EXPECT_EQ(cell(d, "S1C", 0, "G05").value, 45.0);
    const std::size_t last = d.n_epochs() - 1;
    EXPECT_EQ(d.time[last].sec - d.time[0].sec, 90);
    EXPECT_EQ(cell(d, "C1C", last, "G05").value, 20000000.0 + static_cast<double>(c.last_epoch))
        << problems_text(d);
  }
  // CRLF reads as LF, value for value.
  const ObsData a = parse_obs(good, "a");
  const ObsData b = parse_obs(crlf, "b");
  for (std::size_t s = 0; s < a.signals.size(); ++s)
    for (std::size_t k = 0; k < a.signals[s].values.size(); ++k)
      EXPECT_EQ(std::isnan(a.signals[s].values[k]) ? 0.0 : a.signals[s].values[k],
                std::isnan(b.signals[s].values[k]) ? 0.0 : b.signals[s].values[k]);
}

// RINEX 2 damage: the record lines are counted from the types, so a short epoch is skipped
// and the next epoch line found.
TEST(ObsRead, HostileRinex2) {
  const ObsData bad = read_obs_file(obs_path("badtime.10o"));
  EXPECT_TRUE(has_problem(bad, 5, "epoch line not read (time)")) << problems_text(bad);
  ASSERT_EQ(bad.n_epochs(), 1u);
  EXPECT_EQ(cell(bad, "L1", 0, "G13").value, 130321269.801);
  const ObsData wrong = read_obs_file(obs_path("wrong_obs2_count.10o"));
  EXPECT_TRUE(has_problem(wrong, 2, "says 6 types and lists 7")) << problems_text(wrong);
  EXPECT_EQ(cell(wrong, "S2", 0, "G13").value, 80.0);
  const ObsData junk = read_obs_file(obs_path("junk_time_obs3.10o"));
  EXPECT_TRUE(has_problem(junk, 10, "epoch line not read")) << problems_text(junk);
  EXPECT_EQ(junk.n_epochs(), 2u);

  // demo.10o with its second epoch's record cut by one line: that epoch is skipped.
  const std::string head =
      hl("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
      hl("     7    L1    L2    P1    P2    C1    S1    S2", "# / TYPES OF OBSERV") +
      hl("", "END OF HEADER");
  const std::string e0 =
      " 10  3  5  0  0  0.0000000  0  1G13\n"
      " 130321269.80108 101549030.34908  24799319.672 9  24799319.752 9  24799318.768 7\n"
      "        62.000          80.000\n";
  const std::string e1 = " 10  3  5  0  0 30.0000000  0  2G13G14\n" + e0.substr(36) +
                         " 130321269.80108 101549030.34908  24799319.672 9  24799319.752 9\n";
  const std::string e2 = " 10  3  5  0  1  0.0000000  0  1G13\n" + e0.substr(36);
  const ObsData d = parse_obs(head + e0 + e1 + e2, "r2.10o");
  EXPECT_TRUE(has_problem(d, 7, "records end early at line 11")) << problems_text(d);
  ASSERT_EQ(d.n_epochs(), 2u);
  EXPECT_EQ(to_iso(d.time[1]), "2010-03-05T00:01:00");
  EXPECT_EQ(cell(d, "S2", 1, "G13").value, 80.0);
  // A huge count: the satellite list's continuation lines are not there.
  std::string huge = e1;
  huge.replace(29, 3, "999");
  const ObsData h = parse_obs(head + e0 + huge + e2, "r2.10o");
  EXPECT_TRUE(has_problem(h, 7, "says 999 satellites and lists 12")) << problems_text(h);
  EXPECT_EQ(h.n_epochs(), 2u);
  // A version 3 header over a RINEX 2 body: read by its content.
  std::string v3 = head + e0;
  v3.replace(5, 4, "3.04");
  const ObsData m = parse_obs(v3, "m.10o");
  EXPECT_TRUE(has_problem(m, 4, "a RINEX 2 epoch line in a version 3.04 file")) << problems_text(m);
  EXPECT_EQ(cell(m, "P1", 0, "G13").value, 24799319.672);
}

// Inputs that cannot be read at all: an InputError saying where and why.
TEST(ObsRead, InputErrors) {
  const std::string h = header3();
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "empty"},
      {"\n\n", "empty"},
      {"hello\n", "not a RINEX observation file"},
      {hl("     3.04           N: GNSS NAV DATA    M", "RINEX VERSION / TYPE"),
       "not an observation file"},
      {hl("     1.00           OBSERVATION DATA    M", "RINEX VERSION / TYPE"),
       "RINEX version \"1.00\" not read"},
      {h.substr(0, h.find("    END OF HEADER") - 40), "no END OF HEADER"},
      {hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
           hl("", "END OF HEADER"),
       "lists no observation types"},
      {std::string("\0\0\0\0", 4), "not a RINEX observation file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      (void)parse_obs(c.text, "x.rnx");
      ADD_FAILURE() << "no InputError";
    } catch (const InputError& e) {
      EXPECT_EQ(e.file(), "x.rnx");
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW((void)read_obs_file(obs_path("no-such.rnx")), InputError);
}

// Problems are capped as every reader caps them, whatever the pieces.
TEST(ObsRead, ProblemsCapped) {
  std::string text = header3();
  for (int k = 0; k < 3000; ++k)
    text += "> 2021 12 21 00 00 xx.0000000  0  1\nG05\n";
  text += epoch3(0);
  const ObsData d = parse_obs(text, "c.rnx");
  ASSERT_EQ(d.problems.size(), max_problems + 1);
  EXPECT_EQ(d.problems.back().what, "2000 more problems not listed");
  EXPECT_EQ(d.n_epochs(), 1u);
}

// The same result read in pieces on threads as on one.
TEST(ObsRead, PiecesOnThreads) {
  std::string text = header3() + body3(20000);  // about 3 MB: several pieces
  // Damage in two places, in different pieces.
  text.replace(text.find("G05  20000100.000"), 3, "G0x");
  text.replace(text.find("20019000.000") + 2, 1, "?");
  const ForEach threads = [](std::size_t n, const std::function<void(std::size_t)>& job) {
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < n; ++i)
      pool.emplace_back(job, i);
    for (std::thread& t : pool)
      t.join();
  };
  const ObsData one = parse_obs(text, "p.rnx");
  ObsReadOptions o;
  o.each = threads;
  const ObsData many = parse_obs(text, "p.rnx", o);
  ASSERT_EQ(one.n_epochs(), 20000u);
  ASSERT_EQ(many.n_epochs(), one.n_epochs());
  ASSERT_EQ(many.signals.size(), one.signals.size());
  for (std::size_t s = 0; s < one.signals.size(); ++s) {
    EXPECT_EQ(0, std::memcmp(one.signals[s].values.data(), many.signals[s].values.data(),
                             one.signals[s].values.size() * sizeof(double)));
    EXPECT_EQ(one.signals[s].lli, many.signals[s].lli);
  }
  ASSERT_EQ(one.problems.size(), 2u) << problems_text(one);
  for (std::size_t i = 0; i < one.problems.size(); ++i)
    EXPECT_EQ(to_string(one.problems[i]), to_string(many.problems[i]));
  EXPECT_EQ(cell(one, "C1C", 19999, "G05").value, 20019999.0);

  // From a file, or text handed over, the reader owns the text and lets each piece's pages
  // go once read: the reading is the same, whatever the pieces' order.
  const std::string path = ::testing::TempDir() + "/obs_pieces.rnx";
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // The file on one thread and on several, and the text handed over.
  for (int way = 0; way < 3; ++way) {
    std::string copy = text;
    const ObsData f = way == 2 ? parse_obs_text(std::move(copy), path, o)
                               : read_obs_file(path, way == 0 ? ObsReadOptions{} : o);
    if (way == 2) {
      EXPECT_TRUE(copy.empty());
    }
    ASSERT_EQ(f.signals.size(), one.signals.size());
    for (std::size_t s = 0; s < one.signals.size(); ++s) {
      EXPECT_EQ(0, std::memcmp(one.signals[s].values.data(), f.signals[s].values.data(),
                               one.signals[s].values.size() * sizeof(double)));
      EXPECT_EQ(one.signals[s].ssi, f.signals[s].ssi);
    }
    ASSERT_EQ(f.problems.size(), one.problems.size());
    for (std::size_t i = 0; i < one.problems.size(); ++i)
      EXPECT_EQ(one.problems[i].what, f.problems[i].what);
  }
  std::remove(path.c_str());
}

TEST(ObsRead, Filters) {
  ObsReadOptions o;
  o.systems = {System::glonass};
  o.codes = {"L1C"};
  const ObsData d = parse_obs(header3() + body3(3), "f.rnx", o);
  ASSERT_EQ(d.n_sats(), 1u);
  EXPECT_EQ(to_string(d.sats[0]), "R10");
  ASSERT_EQ(d.signals.size(), 1u);
  EXPECT_EQ(cell(d, "L1C", 2, "R10").value, 110000002.0);
}

// Two files joined in time, in either order: the satellites of both, NaN where a file had
// no such satellite.
TEST(ObsRead, Merge) {
  ObsData late =
      parse_obs(header3() + body3(4).substr(epoch3(0).size() + epoch3(1).size()), "late.rnx");
  std::string early_text = header3() + epoch3(0, 1).substr(0, epoch3(0, 1).find("R10"));
  early_text += epoch3(1, 1).substr(0, epoch3(1, 1).find("R10"));
  ObsData early = parse_obs(early_text, "early.rnx");
  ASSERT_EQ(early.n_sats(), 1u);
  std::vector<ObsData> parts;
  parts.push_back(std::move(late));
  parts.push_back(std::move(early));
  const ObsData m = merge_obs(std::move(parts));
  ASSERT_EQ(m.n_epochs(), 4u);
  ASSERT_EQ(m.n_sats(), 2u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(cell(m, "C1C", i, "G05").value, 20000000.0 + static_cast<double>(i));
  EXPECT_TRUE(std::isnan(cell(m, "C1C", 0, "R10").value));
  EXPECT_EQ(cell(m, "C1C", 3, "R10").value, 21000003.0);
  EXPECT_EQ(cell(m, "L1C", 2, "G05").lli, 2);
  EXPECT_EQ(cell(m, "L1C", 2, "G05").ssi, 5);
}

// Compressed forms read as the plain file, by their content.
TEST(ObsRead, Compressed) {
  for (const auto& [plain_name, name] :
       {std::pair{"AJAC3550.21O", "AJAC3550.21O.bz2"}, std::pair{"AJAC3550.21O", "AJAC3550.21O.xz"},
        std::pair{"KOSG0010.95O", "KOSG0010.95O.Z"}}) {
    SCOPED_TRACE(name);
    const ObsData plain = read_obs_file(obs_path(plain_name));
    if (!reads_archive_compressions()) {
      EXPECT_THROW((void)read_obs_file(obs_path(name)), InputError);
      continue;
    }
    const ObsData d = read_obs_file(obs_path(name));
    EXPECT_TRUE(d.problems.empty()) << problems_text(d);
    ASSERT_EQ(d.n_epochs(), plain.n_epochs());
    ASSERT_EQ(d.signals.size(), plain.signals.size());
    for (std::size_t s = 0; s < d.signals.size(); ++s)
      EXPECT_EQ(0, std::memcmp(d.signals[s].values.data(), plain.signals[s].values.data(),
                               d.signals[s].values.size() * sizeof(double)));
  }
}

}  // namespace
