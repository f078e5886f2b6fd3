// The zone reader: known instants of real zones (tests/data/zoneinfo, copied from the zone
// database), TZ rules, hostile files, and the checks on names that become paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/tzif.hpp"
#include "tests/support/gnss_data.hpp"

namespace {

namespace cl = elvkit::cmdline;

// Tests the zone reader on zones loaded by name from the data directory, on files built byte by
// byte in memory, and on bare TZ rules. A built file starts as a Parts value, which tzif() turns
// into bytes through header() and block(); tests alter the Parts before that or patch the finished
// bytes. The patches rely on the exact offsets and lengths these helpers write, so a change to the
// helpers or to the default footer must be carried into them.
const std::string zones = elvkit::testsupport::data_path("zoneinfo");

// On a failed load this records the reader's message as a failure and returns a zone with a single
// type, "?", so that the caller can still ask at() and the remaining cases run.
cl::Zone load(const std::string& name) {
  cl::ZoneRead r = cl::load_zone(name, zones);
  if (!r.zone) ADD_FAILURE() << name << ": " << r.problem;
  return r.zone ? *r.zone : cl::Zone{name, {}, {}, {{0, false, "?"}}, std::nullopt};
}

TEST(Tzif, KnownInstants) {
  struct Case {
    const char* zone;
    std::int64_t unix_s;
    int utoff_s;
    bool dst;
    const char* abbreviation;
  } cases[] = {
      // Europe/Zurich's changes of 2023, one second either side (01:00 UT both times).
      {"Europe/Zurich", 1679792399, 3600, false, "CET"},
      {"Europe/Zurich", 1679792400, 7200, true, "CEST"},
      {"Europe/Zurich", 1698541199, 7200, true, "CEST"},
      {"Europe/Zurich", 1698541200, 3600, false, "CET"},
      // Past the file's last transition (2037): the footer's rule, last Sunday of March 2050.
      {"Europe/Zurich", 2531955599, 3600, false, "CET"},
      {"Europe/Zurich", 2531955600, 7200, true, "CEST"},
      {"Europe/Zurich", 2550704400, 3600, false, "CET"},
      // The same changes from a file whose transitions count leap seconds.
      {"right/Europe/Zurich", 1679792399, 3600, false, "CET"},
      {"right/Europe/Zurich", 1679792400, 7200, true, "CEST"},
      // A half-hour offset.
      {"America/St_Johns", 1678598999, -12600, false, "NST"},
      {"America/St_Johns", 1678599000, -9000, true, "NDT"},
      {"America/St_Johns", 1699158600, -12600, false, "NST"},
      {"America/St_Johns", 2855865600, -9000, true, "NDT"},
      // Daylight saving time of 30 minutes, in the southern summer.
      {"Australia/Lord_Howe", 1680361199, 39600, true, "+11"},
      {"Australia/Lord_Howe", 1680361200, 37800, false, "+1030"},
      {"Australia/Lord_Howe", 1696087799, 37800, false, "+1030"},
      {"Australia/Lord_Howe", 1696087800, 39600, true, "+11"},
      {"Australia/Lord_Howe", 2366841600, 39600, true, "+11"},
      // No daylight saving time, and none at all.
      {"Asia/Kolkata", 1685577600, 19800, false, "IST"},
      {"Asia/Kolkata", 4102444800, 19800, false, "IST"},
      {"UTC", 1685577600, 0, false, "UTC"},
      // Clocks that skip midnight (the change at 24:00 of a Saturday, a version 3 rule).
      {"America/Santiago", 1693713599, -14400, false, "-04"},
      {"America/Santiago", 1693713600, -10800, true, "-03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.unix_s));
    const cl::Zone z = load(c.zone);
    const cl::ZoneType& t = z.at(c.unix_s);
    EXPECT_EQ(t.utoff_s, c.utoff_s);
    EXPECT_EQ(t.dst, c.dst);
    EXPECT_EQ(t.abbreviation, c.abbreviation);
  }
}

// A TZif file from its parts, as a writer lays it out: for version 2 and later a small
// version 1 block first, then the second header, the 64-bit block and the footer.
struct Parts {
  char version = '2';
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> type_of;
  // UT offset in seconds, daylight flag, and the byte index into chars where the abbreviation
  // starts.
  std::vector<std::tuple<std::int32_t, std::uint8_t, std::uint8_t>> types{{3600, 0, 0}};
  // The length is given because the literal contains NULs: CET and its NUL take bytes 0 to 3, CEST
  // starts at 4, and the whole is 9 bytes.
  std::string chars{"CET\0CEST\0", 9};
  std::vector<std::pair<std::int64_t, std::int32_t>> leaps;
  // Written for version 2 and later, newlines included. Its 28 bytes are the length the "no
  // footer" case cuts off.
  std::string footer = "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
};

// High byte first, as TZif stores numbers: 3600 becomes 00 00 0e 10.
void put32(std::string& s, std::uint32_t v) {
  for (int b = 3; b >= 0; --b)
    s += static_cast<char>((v >> (8 * b)) & 0xff);
}
void put_time(std::string& s, std::int64_t v, int size) {
  if (size == 4) {
    put32(s, static_cast<std::uint32_t>(v));
  } else {
    // The cast to unsigned comes before the shift, so that a time before 1970 gives its two's
    // complement high half.
    put32(s, static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
    put32(s, static_cast<std::uint32_t>(v));
  }
}
void header(std::string& s, char version, std::size_t leap, std::size_t time, std::size_t type,
            std::size_t chars) {
  s += "TZif";
  s += version;
  s += std::string(15, '\0');
  // The two zeros are the UT and standard time indicator counts. After 4 bytes of magic, the
  // version byte and 15 reserved bytes, the six counts begin at offset 20 and the header ends at
  // 44.
  for (const auto v : {std::size_t{0}, std::size_t{0}, leap, time, type, chars})
    put32(s, static_cast<std::uint32_t>(v));
}
// The format fixes the order of the parts and puts no markers between them, so a reader finds them
// from the header's counts. size is 4 for version 1 and 8 for the second block, and applies to
// transition and leap second times only.
void block(std::string& s, const Parts& p, int size) {
  for (const auto t : p.times)
    put_time(s, t, size);
  for (const auto k : p.type_of)
    s += static_cast<char>(k);
  for (const auto& [off, dst, idx] : p.types) {
    put32(s, static_cast<std::uint32_t>(off));
    s += static_cast<char>(dst);
    s += static_cast<char>(idx);
  }
  s += p.chars;
  for (const auto& [when, corr] : p.leaps) {
    put_time(s, when, size);
    put32(s, static_cast<std::uint32_t>(corr));
  }
}
std::string tzif(const Parts& p) {
  std::string s;
  if (p.version == '\0') {
    header(s, '\0', p.leaps.size(), p.times.size(), p.types.size(), p.chars.size());
    block(s, p, 4);
    return s;
  }
  header(s, p.version, 0, 0, 1, 4);
  // One type of offset 0 (4 + 1 + 1 bytes) and "UTC" with its NUL: 10 bytes, matching the counts 1
  // and 4 above. A reader that took its data from here would report UTC, not the zone in p.
  s += std::string("\0\0\0\0\0\0UTC\0", 10);
  header(s, p.version, p.leaps.size(), p.times.size(), p.types.size(), p.chars.size());
  block(s, p, 8);
  return s + p.footer;
}

// Two transitions of 2023 (Zurich's), CEST between them.
Parts zurich_2023() {
  Parts p;
  p.times = {1679792400, 1698541200};
  p.type_of = {1, 0};
  p.types = {{3600, 0, 0}, {7200, 1, 4}};
  return p;
}

TEST(Tzif, BuiltFilesOfEveryVersion) {
  for (const char v : {'\0', '2', '3', '4'}) {
    SCOPED_TRACE(static_cast<int>(v));
    Parts p = zurich_2023();
    p.version = v;
    const cl::ZoneRead r = cl::read_tzif(tzif(p), "Test/Zone");
    ASSERT_TRUE(r.zone) << r.problem;
    EXPECT_EQ(r.zone->name, "Test/Zone");
    EXPECT_EQ(r.zone->at(1679792399).abbreviation, "CET");
    EXPECT_EQ(r.zone->at(1679792400).abbreviation, "CEST");
    EXPECT_EQ(r.zone->at(1698541200).abbreviation, "CET");
    // Before the first transition: type 0; past the last: the footer's rule, or for a
    // version 1 file (no footer) the last transition's type.
    EXPECT_EQ(r.zone->at(0).abbreviation, "CET");
    EXPECT_EQ(r.zone->at(2531955600).abbreviation, v == '\0' ? "CET" : "CEST");
  }
}

TEST(Tzif, LeapSecondRecordsTakenOut) {
  // Transitions counted with 27 leap seconds: the same instants as Unix time.
  Parts p = zurich_2023();
  // The second number is a running total, not a step. Both transitions come after the second
  // record, so 27 is taken off each: 1679792427 becomes 1679792400. Adding up the corrections
  // would take off 28.
  p.leaps = {{78796800, 1}, {1483228826, 27}};
  for (auto& t : p.times)
    t += 27;
  const cl::ZoneRead r = cl::read_tzif(tzif(p), "x");
  ASSERT_TRUE(r.zone) << r.problem;
  EXPECT_EQ(r.zone->transitions, (std::vector<std::int64_t>{1679792400, 1698541200}));
}

// Broken input has to yield no zone and a message compared word for word. The altered Parts are
// wrong in one respect, so that another check does not answer first.
TEST(Tzif, HostileFiles) {
  const std::string good = tzif(zurich_2023());
  const std::size_t second = 44 + 10;  // the second header's offset
  // Overwrites without changing the length, so the later offsets still hold.
  const auto with = [&](std::size_t at, std::string_view bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const auto footer = [](std::string f) {
    Parts p = zurich_2023();
    p.footer = std::move(f);
    return tzif(p);
  };
  Parts no_types = zurich_2023();
  no_types.types.clear();
  no_types.type_of.clear();
  // Transitions go too, as any type index would be out of range without types.
  no_types.times.clear();
  Parts bad_index = zurich_2023();
  bad_index.type_of = {1, 2};
  Parts bad_abbreviation = zurich_2023();
  // chars has 9 bytes, so index 9 is the first one outside.
  std::get<2>(bad_abbreviation.types[1]) = 9;
  Parts unterminated = zurich_2023();
  // Seven bytes without a NUL; the indices 0 and 4 are still inside, so only the terminator is
  // missing.
  unterminated.chars = "CETCEST";
  Parts falling = zurich_2023();
  std::swap(falling.times[0], falling.times[1]);
  Parts far_offset = zurich_2023();
  std::get<0>(far_offset.types[1]) = 100000;
  Parts bad_dst = zurich_2023();
  std::get<1>(bad_dst.types[1]) = 2;
  struct Case {
    const char* what;
    // Counts patched in the second header lie at its start plus 20 (indicators), 28 (leap
    // seconds), 32 (transitions) and 36 (types); the bytes 00 00 01 01 make 257 types, one too
    // many.
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"empty", "", "truncated header"},
      {"magic only", "TZif2", "truncated header"},
      {"another format", std::string(60, 'x'), "not a TZif file"},
      {"unknown version", with(4, "x"), "unknown TZif version byte 120"},
      {"cut in the first block", good.substr(0, 50), "truncated version 1 data block"},
      {"no second header", good.substr(0, second + 10), "truncated or missing second header"},
      {"second header of version 1", with(second + 4, std::string(1, '\0')),
       "second header's version is not 2 or later"},
      {"cut in the second block", good.substr(0, second + 44 + 20),
       "truncated data block (counts past the end)"},
      {"transition count past the end", with(second + 32, "\xff\xff\xff\xff"),
       "truncated data block (counts past the end)"},
      {"leap count past the end", with(second + 28, "\x7f\xff\xff\xff"),
       "truncated data block (counts past the end)"},
      {"type count too large", with(second + 36, std::string("\0\0\x01\x01", 4)),
       "type count not from 1 to 256"},
      {"no types", tzif(no_types), "type count not from 1 to 256"},
      {"indicator count not the type count", with(second + 20, std::string("\0\0\0\x05", 4)),
       "indicator counts differ from the type count"},
      {"type index out of range", tzif(bad_index), "transition type index 2 out of range"},
      {"abbreviation index out of range", tzif(bad_abbreviation),
       "abbreviation index out of range"},
      {"abbreviation without NUL", tzif(unterminated), "abbreviation without its terminating NUL"},
      {"transitions falling", tzif(falling), "transition times not in rising order"},
      {"offset past 26 hours", tzif(far_offset), "type offset out of range"},
      {"daylight flag 2", tzif(bad_dst), "type daylight flag not 0 or 1"},
      {"no footer", good.substr(0, good.size() - 28), "missing footer"},
      {"footer not closed", good.substr(0, good.size() - 1), "footer without its closing newline"},
      {"footer of no rule", footer("\nCET\n"), "bad TZ rule in the footer 'CET'"},
      {"footer with a bad date", footer("\nCET-1CEST,M13.5.0,M10.5.0\n"),
       "bad TZ rule in the footer 'CET-1CEST,M13.5.0,M10.5.0'"},
      {"footer with trailing text", footer("\nCET-1CEST,M3.5.0,M10.5.0/3x\n"),
       "bad TZ rule in the footer 'CET-1CEST,M3.5.0,M10.5.0/3x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const cl::ZoneRead r = cl::read_tzif(c.bytes, "x");
    EXPECT_FALSE(r.zone);
    EXPECT_EQ(r.problem, c.problem);
  }
  // An empty footer is allowed: the last type holds on.
  const cl::ZoneRead r = cl::read_tzif(footer("\n\n"), "x");
  ASSERT_TRUE(r.zone) << r.problem;
  EXPECT_EQ(r.zone->at(2531955600).abbreviation, "CET");
}

TEST(Tzif, Rules) {
  struct Case {
    // Offsets in a rule count westward, the reverse of utoff_s: EST5 is -18000, and EDT without an
    // offset of its own is one hour ahead, -14400.
    const char* rule;
    std::int64_t unix_s;
    int utoff_s;
  } cases[] = {
      {"UTC0", 0, 0},
      {"<+0530>-5:30", 1685577600, 19800},
      {"EST5EDT,M3.2.0,M11.1.0", 1689000000, -14400},  // July 2023
      {"EST5EDT", 1689000000, -14400},                 // no dates: the usual ones
      {"EST5EDT", 1673000000, -18000},                 // January
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", 1689000000, -7200},
      // Daylight time all year (version 3): from January 1 to December 31 at 25:00.
      {"EST5EDT,0/0,J365/25", 1673000000, -14400},
      {"EST5EDT,0/0,J365/25", 1703980000, -14400},
      // Julian days without February 29: J60 is March 1 in a leap year too.
      {"XST0XDT,J60/0,J61/0", 1709251200, 3600},  // 2024-03-01T00:00Z
      {"XST0XDT,J60/0,J61/0", 1709164800, 0},     // 2024-02-29
      {"XST0XDT,59/0,60/0", 1709164800, 3600},    // zero-based, February 29 counted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto r = cl::parse_tz_rule(c.rule);
    ASSERT_TRUE(r);
    // Without transitions at() has only the rule to go by; had it used the lone type instead, the
    // offset would be 0.
    const cl::Zone z{"x", {}, {}, {{0, false, "x"}}, *r};
    EXPECT_EQ(z.at(c.unix_s).utoff_s, c.utoff_s);
  }
  // Several pass a limit by one: offset hour 25, week 6, weekday 7, J0 where J days start at 1,
  // day 366 of 0 to 365, hour 168 of at most 167, minute 60. The others are incomplete, such as a
  // name of two letters or a rule with one date.
  for (const char* bad : {"", "CE", "CET", "CET-25", "CET-1CEST,M3.5.0", "CET-1CEST,M3.6.0,M10.5.0",
                          "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J5", "CET-1CEST,366,5",
                          "CET-1CEST,M3.5.0/168,M10.5.0", "<ab>1", "<abc1", "CET-1:60"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cl::parse_tz_rule(bad));
  }
}

TEST(Tzif, NamesAndFiles) {
  for (const char* ok : {"UTC", "Europe/Zurich", "America/Argentina/Buenos_Aires", "Etc/GMT+5",
                         "Etc/GMT-14", "right/Europe/Zurich"})
    EXPECT_TRUE(cl::valid_zone_name(ok)) << ok;
  // The name is joined to a directory path, so empty parts, dots, blanks and backslashes are
  // refused. A dash may stand inside a part, as in Etc/GMT-14, but not begin one.
  for (const char* bad :
       {"", "/etc/passwd", "../etc/passwd", "Europe/../../etc", "Europe/.", "Europe//Zurich",
        "Europe/", "-x", "Europe/-x", "a b", "Europe\\Zurich", "zone.tab"})
    EXPECT_FALSE(cl::valid_zone_name(bad)) << bad;
  EXPECT_FALSE(cl::valid_zone_name(std::string(129, 'a')));

  struct Case {
    const char* name;
    std::string problem;
  } cases[] = {
      {"Mars/Olympus", "no such zone in " + zones},
      {"UTC/x", "no such zone in " + zones},
      {"Europe", "not a zone file: " + zones + "/Europe"},
      {"../README", "not a zone name (like Europe/Zurich)"},
  };
  for (const auto& c : cases) {
    const cl::ZoneRead r = cl::load_zone(c.name, zones);
    EXPECT_FALSE(r.zone) << c.name;
    EXPECT_EQ(r.problem, c.problem) << c.name;
  }
  // A file of the database that is not TZif says which one it is.
  const std::string dir = testing::TempDir() + "/tzif_test_db";
  ::mkdir(dir.c_str(), 0700);
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // load_zone reads it.
  std::ofstream(dir + "/Bad") << "not a zone\n";
  const cl::ZoneRead r = cl::load_zone("Bad", dir);
  // The 11 bytes are fewer than the 44 of a header, so the length check answers before the magic
  // is judged. An ASSERT here would return on failure and leave the directory behind.
  EXPECT_EQ(r.problem, dir + "/Bad: truncated header");
  ::unlink((dir + "/Bad").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
