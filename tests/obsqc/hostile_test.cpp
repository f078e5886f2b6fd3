// obsqc on hostile observation files: each gives its exit status and clear lines on standard
// error ("obsqc: ..."), never a crash, and what can be read is checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "obsqc/cli.hpp"

namespace {

std::string good() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/gnss/obs/demo3.10o", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the newline after the label's line, so head.size() is the offset of the first epoch line,
// which the cases below build on. Without the label, npos + 1 wraps to 0 and the result is empty.
std::string header_only(const std::string& t) {
  const auto end = t.find("END OF HEADER");
  return t.substr(0, t.find('\n', end) + 1);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // Stepping past the inserted text is what ends the loop when "\n" becomes "\r\n": a search from
  // the same place would meet the new newline again. An empty from would never end.
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

struct Case {
  const char* name;
  std::function<std::string(const std::string&)> make;
  int status;
  const char* says;  // a piece of standard error, "" for nothing in particular
};

TEST(Hostile, EveryFileGivesItsStatusAndClearLines) {
  const std::string base = good();
  const std::string head = header_only(base);
  const Case cases[] = {
      {"as_given", [](const std::string& t) { return t; }, 0, ""},
      {"empty", [](const std::string&) { return std::string(); }, 2, "empty"},
      {"header_only", [&](const std::string&) { return head; }, 1, "no observation epochs"},
      {"no_end_of_header",
       [](const std::string& t) { return replace_all(t, "END OF HEADER", "END OF HEADEX"); }, 2,
       ""},
      {"cut_in_an_epoch",
       [&](const std::string& t) {
         return t.substr(0, head.size() + (t.size() - head.size()) / 2);
       },
       0, ""},
      {"crlf", [](const std::string& t) { return replace_all(t, "\n", "\r\n"); }, 0, ""},
      {"nul_bytes",
       [&](const std::string& t) {
         std::string s = t;
         // Starts inside the first epoch line and leaves the header whole, so the file is still
         // accepted and the damage shows only in the messages.
         for (std::size_t i = head.size() + 5; i < s.size(); i += 97)
           s[i] = '\0';
         return s;
       },
       0, "not read"},
      {"huge_satellite_count",
       [&](const std::string& t) {
         std::string s = t;
         // The search starts on the header's last newline so that the first epoch line can match.
         // The count stands in columns 32 to 34 of that line, which is 33 on from the newline
         // before it.
         const auto at = s.find("\n>", head.size() - 1);
         if (at != std::string::npos) s.replace(at + 33, 3, "999");
         return s;
       },
       0, "999 satellites"},
      {"unknown_version",
       [](const std::string& t) { return replace_all(t, "     3.01    ", "     9.99    "); }, 2,
       "version"},
      {"not_rinex", [](const std::string&) { return std::string("hello\nworld\n"); }, 2,
       "not a RINEX observation file"},
      {"binary_noise",
       [](const std::string&) {
         std::string s(4096, '\0');
         // 131 is odd, so each run of 256 bytes holds every byte value once, newline and NUL among
         // them, and the noise is the same in every run.
         for (std::size_t i = 0; i < s.size(); ++i)
           s[i] = static_cast<char>((i * 131 + 7) % 256);
         return s;
       },
       2, ""},
  };
  const auto path = std::filesystem::temp_directory_path() /
                    ("obsqc_hostile_" + std::to_string(::getpid()) + ".10o");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unnamed stream closes at the semicolon, so the file is complete before run() opens it;
    // opening truncates what the last case left.
    std::ofstream(path, std::ios::binary) << c.make(base);
    std::ostringstream out, err;
    const int status = elvkit::obsqc::cli::run(
        {path.string(), "--report", "passes", "--html", "/dev/null"}, out, err);
    EXPECT_EQ(status, c.status) << err.str();
    std::istringstream lines(err.str());
    std::string line;
    while (std::getline(lines, line))
      EXPECT_EQ(line.rfind("obsqc: ", 0), 0u) << line;
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    // A refused file must leave no partial report on standard output.
    if (status != 0) {
      EXPECT_TRUE(out.str().empty());
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
