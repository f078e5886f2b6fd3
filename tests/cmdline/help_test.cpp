// The programs' help: one layout, and one meaning for each short letter across the kit.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cmdline/help.hpp"
#include "nav2sp3/cli.hpp"
#include "skyplan/cli.hpp"
#include "tests/support/cli_run.hpp"

namespace cl = elvkit::cmdline;
using elvkit::testsupport::CliRun;
using elvkit::testsupport::run_cli;

namespace {

// Checks the help text the kit's programs print, first on a small Help object built here, then on
// the --help output of two real programs. The first test compares the whole text, so a change to
// the indentation, the text column, the wrapping or the exit status lines fails it. The second
// reads the pairs of letter and long option from the programs' output and gathers them in one map,
// which is judged after the last run.
TEST(Help, LayoutColumnsAndWrapping) {
  cl::Help h("prog [OPTIONS] FILE...",
             "What prog does, in a sentence long enough to be wrapped at the line's width of "
             "seventy-nine columns.");
  h.group("Input");
  EXPECT_EQ(h.add("FILE", "", "files to read"), "FILE");
  EXPECT_EQ(h.add("--output", "FILE", "where"), "-o,--output");
  EXPECT_EQ(h.add("--no-letter", "", "a flag no letter stands for"), "--no-letter");
  h.group("Program");
  h.add("--a-very-long-option", "VALUE.svg", "text on a line of its own");
  h.add("--quiet", "",
        "a text too long for one line, wrapped at blanks and indented to the text column");
  EXPECT_EQ(h.text(),
            "Usage: prog [OPTIONS] FILE...\n"
            "What prog does, in a sentence long enough to be wrapped at the line's width of\n"
            "seventy-nine columns.\n"
            "\n"
            "Input:\n"
            "  FILE                    files to read\n"
            "  -o, --output FILE       where\n"
            "      --no-letter         a flag no letter stands for\n"
            "\n"
            "Program:\n"
            "      --a-very-long-option VALUE.svg\n"
            "                          text on a line of its own\n"
            "  -q, --quiet             a text too long for one line, wrapped at blanks and\n"
            "                          indented to the text column\n"
            "\n"
            "Exit status:\n"
            "  0  done\n"
            "  1  nothing to write, or the output failed\n"
            "  2  a usage error or an unreadable input\n");
}

TEST(Help, ShortLettersMeanOneThingInEveryProgram) {
  const std::pair<const char*, CliRun> programs[] = {
      {"skyplan", elvkit::skyplan::cli::run},
      {"nav2sp3", elvkit::nav2sp3::run},
  };
  // Kept outside the loop so that both programs add to it. A set holds a repeated name once, so
  // --output under -o in both still counts as one meaning.
  std::map<char, std::set<std::string>> meanings;
  // Matches a line such as "  -o, --output FILE" and captures o and --output; options without a
  // letter start with six blanks and do not match.
  const std::regex shown(R"(^  -(\w), (--[\w-]+))");
  for (const auto& [name, run] : programs) {
    SCOPED_TRACE(name);
    const auto help = run_cli(run, {"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(run_cli(run, {"-h"}).out, help.out);
    EXPECT_EQ(run_cli(run, {"-V"}).out, run_cli(run, {"--version"}).out);
    std::istringstream lines(help.out);
    int shown_letters = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, shown)) continue;
      ++shown_letters;
      EXPECT_EQ(cl::short_letter(m[2].str()), m[1].str()[0]) << line;
      meanings[m[1].str()[0]].insert(m[2].str());
    }
    // Guards against a layout the pattern no longer matches, which would leave the map empty and
    // let the last check pass with nothing compared.
    EXPECT_GE(shown_letters, 8);
    EXPECT_TRUE(help.out.ends_with("  2  a usage error or an unreadable input\n"));
  }
  for (const auto& [letter, longs] : meanings)
    EXPECT_EQ(longs.size(), 1u) << "-" << letter << " stands for " << *longs.begin() << " and "
                                << *longs.rbegin();
}

}  // namespace
