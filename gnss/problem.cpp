// Problems and input errors; the one place where a problem joins a list, so that the cap
// holds whatever adds it.
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "elvkit/gnss/input.hpp"

namespace elvkit::gnss {

namespace {

constexpr std::string_view not_listed = " more problems not listed";

}  // namespace

std::string to_string(const Problem& p) {
  return p.file + ":" + std::to_string(p.line) + ": " + p.what;
}

InputError::InputError(std::string file, std::string reason, std::size_t line)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                         reason),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

void add_problem(std::vector<Problem>& problems, Problem p) {
  if (problems.size() < max_problems) {
    problems.push_back(std::move(p));
    return;
  }
  if (problems.size() == max_problems) {
    problems.push_back({std::move(p.file), 0, "1" + std::string(not_listed)});
    return;
  }
  // The closing entry holds the count in its text, which is all it says.
  std::string& what = problems.back().what;
  std::size_t dropped = 0;
  std::from_chars(what.data(), what.data() + what.size(), dropped);
  what = std::to_string(dropped + 1) + std::string(not_listed);
}

}  // namespace elvkit::gnss
