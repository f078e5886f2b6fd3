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

void add_problems(std::vector<Problem>& problems, std::vector<Problem> more) {
  if (more.size() <= max_problems) {
    for (Problem& p : more)
      add_problem(problems, std::move(p));
    return;
  }
  // more listed max_problems before its closing entry: problems is full by then.
  Problem closing = std::move(more.back());
  more.pop_back();
  for (Problem& p : more)
    add_problem(problems, std::move(p));
  if (problems.size() == max_problems) {
    problems.push_back(std::move(closing));
    return;
  }
  std::size_t counted = 0, dropped = 0;
  std::from_chars(closing.what.data(), closing.what.data() + closing.what.size(), counted);
  std::string& what = problems.back().what;
  std::from_chars(what.data(), what.data() + what.size(), dropped);
  what = std::to_string(dropped + counted) + std::string(not_listed);
}

}  // namespace elvkit::gnss
