/*
 * Builds a program's help text from the same declarations that name its options to the parser, so
 * the two agree on spelling and letters. add() looks up the option's short letter, files a
 * finished left column under the latest group and returns the parser's form of the name. text()
 * then joins usage, description, groups in the order they were opened, and exit statuses, wrapping
 * the description and the option texts.
 */
#include "cmdline/help.hpp"

#include <array>
#include <utility>

namespace elvkit::cmdline {
namespace {

// Short letters for the kit's long options: the same letter never means two things.
constexpr std::array<std::pair<std::string_view, char>, 14> letters{{
    {"--help", 'h'},
    {"--version", 'V'},
    {"--output", 'o'},
    {"--quiet", 'q'},
    {"--systems", 'S'},
    {"--start", 'b'},
    {"--stop", 'e'},
    {"--step", 'i'},
    {"--site", 's'},
    {"--mask", 'm'},
    {"--report", 'r'},
    {"--format", 'f'},
    {"--threads", 'j'},
    {"--all-health", 'a'},
}};

constexpr std::size_t width = 79;  // of a line
// A left column of up to 24 characters keeps its text on the same line, since two blanks must fit
// before column 26.
constexpr std::size_t text_column = 26;

// text wrapped at blanks to lines of at most width, each line after the first indented by
// indent blanks (the first starts at column first).
std::string wrap(std::string_view text, std::size_t first, std::size_t indent) {
  std::string out;
  std::size_t col = first;
  bool line_start = true;
  while (!text.empty()) {
    const auto blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    // Runs of blanks yield empty words; dropping them here collapses a run to one blank.
    if (word.empty()) continue;
    // The 1 is the joining blank. A word longer than the line is not split: at a line's start it
    // is written whole and runs past width.
    if (!line_start && col + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      col = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++col;
    }
    out += word;
    col += word.size();
    line_start = false;
  }
  return out;
}

}  // namespace

char short_letter(std::string_view long_name) {
  for (const auto& [name, letter] : letters)
    if (name == long_name) return letter;
  return 0;
}

Help::Help(std::string usage, std::string description)
    : usage_(std::move(usage)), description_(std::move(description)) {}

void Help::group(std::string title) {
  groups_.push_back({std::move(title), {}});
}

std::string Help::add(std::string_view option, std::string_view value, std::string_view text) {
  // An option added before any group needs one opened for it, or back() below would be called on
  // an empty vector.
  if (groups_.empty()) group("Options");
  const char letter = short_letter(option);
  // Six blanks take the place of "  -o, ", so long names line up with or without a letter; a
  // positional gets two blanks instead.
  std::string head = letter ? std::string("  -") + letter + ", " : std::string("      ");
  if (!option.starts_with("-")) head = "  ";
  head += option;
  if (!value.empty()) head += " " + std::string(value);
  groups_.back().lines.push_back({std::move(head), std::string(text)});
  return letter ? std::string("-") + letter + "," + std::string(option) : std::string(option);
}

std::string Help::text() const {
  std::string out = "Usage: " + usage_ + "\n" + wrap(description_, 0, 0) + "\n";
  for (const Group& g : groups_) {
    out += "\n" + g.title + ":\n";
    for (const Line& l : g.lines) {
      out += l.head;
      if (l.head.size() + 2 > text_column) {
        out += '\n';
        out.append(text_column, ' ');
      } else {
        out.append(text_column - l.head.size(), ' ');
      }
      out += wrap(l.text, text_column, text_column) + "\n";
    }
  }
  out += "\nExit status:\n" + std::string(
                                  "  0  done\n"
                                  "  1  nothing to write, or the output failed\n"
                                  "  2  a usage error or an unreadable input\n");
  return out;
}

}  // namespace elvkit::cmdline
