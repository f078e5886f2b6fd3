#pragma once
// What the readers say about their input: problems that leave the rest readable, and the
// one error for input that cannot be read at all.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace elvkit::gnss {

// One problem met while reading: the file, the 1-based line (0: the file as a whole), and
// what.
struct Problem {
  std::string file;
  std::size_t line = 0;
  std::string what;
};
// "file:line: what".
[[nodiscard]] std::string to_string(const Problem& p);

// Problems a list holds at most: a damaged file could otherwise list one per line. Past
// the cap one more entry, at line 0, says "N more problems not listed".
inline constexpr std::size_t max_problems = 1000;
// Appends p to problems, or counts it in the closing entry once max_problems are listed.
// Every reader, and NavData::add, appends through this, so no list grows past the cap.
void add_problem(std::vector<Problem>& problems, Problem p);
// Appends the list more (made by add_problem) as if each of its problems, the ones its
// closing entry counts too, had been added in turn: pieces of one input read apart and
// joined in order give the list of one reading.
void add_problems(std::vector<Problem>& problems, std::vector<Problem> more);

// Thrown by every reader for input that cannot be read at all: a file that cannot be
// opened or read, one too large, a gzip stream that cannot be trusted, text that is not of
// the reader's format or version. what() is "file: reason", or "file:line: reason" when a
// line is meant (line 1 and up).
class InputError : public std::runtime_error {
 public:
  InputError(std::string file, std::string reason, std::size_t line = 0);
  [[nodiscard]] const std::string& file() const noexcept { return file_; }
  [[nodiscard]] std::size_t line() const noexcept { return line_; }
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

 private:
  std::string file_;
  std::size_t line_;
  std::string reason_;
};

// Thrown where a file counts its weeks modulo a rollover and states no date, and the
// caller gave no time near its use (AlmanacReadOptions::near): reason() ends "give a time
// near the almanac's use", for the caller to say how (an option, an argument).
class UndatedWeekError : public InputError {
 public:
  using InputError::InputError;
};

}  // namespace elvkit::gnss
