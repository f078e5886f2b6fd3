#pragma once
// The observation reader's parts: the header and the header records of events, and the
// body read in two passes (epochs and their records found, then values parsed into arrays).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elvkit/gnss/observations.hpp"

namespace elvkit::gnss::obs {

// Systems by the order of their letters (C, E, G, I, J, R, S), so that satellite keys
// sort as SatId does.
inline constexpr int n_systems = 7;
inline constexpr std::array<System, n_systems> systems_in_order{
    System::beidou, System::galileo, System::gps,  System::navic,
    System::qzss,   System::glonass, System::sbas,
};
// 0-6, or -1 for a character that names no system.
[[nodiscard]] int system_index(char letter);
// A satellite as one small number: system index * 100 + prn (1-99).
inline constexpr int n_keys = n_systems * 100;
[[nodiscard]] inline SatId sat_of_key(int key) {
  return {systems_in_order[static_cast<std::size_t>(key / 100)], key % 100};
}

// A problem list that keeps its first max_problems entries and counts the rest, for the
// pieces of one reading, merged in line order at the end.
struct ProblemSink {
  std::vector<Problem> list;
  std::size_t more = 0;
  void add(Problem p);
};
// The sinks joined into problems by line (stable), within the cap, as one sequential
// reading would have listed them.
void merge_problems(std::vector<Problem>& problems, std::vector<ProblemSink> sinks,
                    const std::string& file);

// Builds a header from its lines, one at a time, with the records that continue over
// several lines (observation types, GLONASS slots, phase shifts) joined.
class HeaderBuilder {
 public:
  HeaderBuilder(ObsHeader& header, const std::string& file, ProblemSink& problems)
      : h_(header), file_(file), problems_(problems) {}
  // One line, its 1-based number; false at END OF HEADER.
  bool line(std::string_view text, std::size_t number);
  // Closes the records still open and derives what depends on several of them (the
  // time system, the header times in GPS time).
  void finish();
  // True when line() changed the observation types since the last call.
  bool take_types_changed() {
    const bool c = types_changed_;
    types_changed_ = false;
    return c;
  }

 private:
  void close_types(std::size_t number);

  ObsHeader& h_;
  const std::string& file_;
  ProblemSink& problems_;
  // An observation type list open for continuation lines.
  enum class Open { none, types2, types3, slots, phase } open_ = Open::none;
  int declared_ = 0;  // codes the open list said it has
  std::size_t open_line_ = 0;
  System open_system_ = System::gps;
  std::vector<std::string> codes2_;  // the RINEX 2 list being read
  bool types_changed_ = false;
};

// The header at the start of text. Throws InputError for a file that cannot be read.
struct HeaderRead {
  ObsHeader header;
  std::size_t body = 0;       // offset of the first body byte
  std::size_t body_line = 1;  // its 1-based line number
};
[[nodiscard]] HeaderRead read_header(std::string_view text, const std::string& file,
                                     ProblemSink& problems);

// GPS time of calendar fields written on time system ts (whole seconds in c.second, frac
// in [0, 1) added after), nullopt when the fields are out of range.
[[nodiscard]] std::optional<Time> to_gps(const Calendar& c, double frac, ObsTimeSystem ts,
                                         std::optional<int> leap_seconds);

// The body of text from the header's end, into data (header already set). release_text:
// text is the caller's own buffer, which it reads no more: the pages of each piece read are
// given back to the system (reading them again gives zeros), so that the text and the
// arrays are not held whole at once.
void read_body(std::string_view text, std::size_t body, std::size_t body_line, ObsData& data,
               const ObsReadOptions& options, ProblemSink& problems,
               std::vector<ProblemSink>& value_problems, bool release_text);

}  // namespace elvkit::gnss::obs
