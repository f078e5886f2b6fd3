#pragma once
// The kit's options as they are spelled and shown: one table of short letters, so that a
// letter means the same in every program, and one --help layout (usage line, description,
// option groups in fixed columns, exit statuses).
#include <string>
#include <string_view>
#include <vector>

namespace elvkit::cmdline {

// The short letter of a long option ("--output" -> 'o'), 0 for none.
[[nodiscard]] char short_letter(std::string_view long_name);

// A program's help, built as its options are declared.
class Help {
 public:
  // usage: "skyplan [OPTIONS] FILE..."; description: a short paragraph (wrapped here).
  Help(std::string usage, std::string description);

  // Starts a group of options titled title ("Input", "Output", ...).
  void group(std::string title);
  // Shows option (a long name "--site", or a positional's name) with its value's name (empty
  // for a flag) and what it does. Returns the name for the parser: "-s,--site" where the
  // table gives a letter.
  std::string add(std::string_view option, std::string_view value, std::string_view text);

  // The whole text, ending with the exit statuses.
  [[nodiscard]] std::string text() const;

 private:
  struct Line {
    std::string head, text;
  };
  struct Group {
    std::string title;
    std::vector<Line> lines;
  };
  std::string usage_, description_;
  std::vector<Group> groups_;
};

}  // namespace elvkit::cmdline
