// The navigation reader's entry points: a file or bytes in memory, plain or gzip.
#include "elvkit/gnss/rinex_nav.hpp"

#include <utility>

#include "formats/rinex_reader.hpp"
#include "input/text_input.hpp"

namespace elvkit::gnss {

namespace rinex {

NavFile parse_nav_in_pieces(std::string_view bytes, std::string name, const ForEach& each,
                            std::size_t min_piece_lines) {
  NavFile file;
  file.name = std::move(name);
  const TextInput input(bytes, file.name);
  Reader reader(input.text(), file, each, min_piece_lines);
  try {
    reader.run();
  } catch (const InputError&) {
    // A cut in the header: the cut is the reason, not what the header lacks.
    if (input.truncated()) throw InputError(file.name, input.note());
    throw;
  }
  if (!input.note().empty())
    add_problem(file.problems, {file.name, reader.line_count() + 1, input.note()});
  return file;
}

}  // namespace rinex

NavFile parse_nav(std::string_view bytes, std::string name, const ForEach& each) {
  return rinex::parse_nav_in_pieces(bytes, std::move(name), each, rinex::default_min_piece_lines);
}

NavFile read_nav_file(const std::string& path) {
  return parse_nav(read_input_bytes(path, "a navigation", true), path);
}

}  // namespace elvkit::gnss
