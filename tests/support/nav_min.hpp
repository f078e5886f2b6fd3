// A small reader of RINEX 2, 3 and 4 navigation text for the store's tests, until the
// library's reader is merged: header version, system and leap seconds; each ephemeris
// record's satellite, message, epoch and numeric fields in order. No error handling beyond
// skipping what it does not understand: the inputs are the shipped files.
#pragma once

#include <zlib.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "elvkit/gnss/rinex_nav.hpp"

namespace elvkit::testsupport {

// Whole file, gzip or plain (zlib reads plain files through).
inline std::string slurp(const std::string& path) {
  std::string out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[65536];
  int n = 0;
  // gzread gives 0 at the end and -1 on an error; both end the loop, and what was read until then
  // is returned.
  while ((n = gzread(f, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

// A 19-character field ("D" exponents allowed, blank 0.0).
inline double nav_field(const std::string& line, std::size_t col) {
  // Lines may stop before their last fields, and substr throws when it starts beyond the end.
  if (col >= line.size()) return 0.0;
  std::string f = line.substr(col, 19);
  // strtod does not know the Fortran exponent: 1.5D-03 has to become 1.5E-03, or it would stop at
  // 1.5.
  for (char& c : f)
    if (c == 'D' || c == 'd') c = 'E';
  return std::strtod(f.c_str(), nullptr);
}

// Blank or absent columns give 0, which the caller relies on to spot version 2 lines without a
// satellite number.
inline int nav_int(const std::string& line, std::size_t col, std::size_t len) {
  if (col >= line.size()) return 0;
  return std::atoi(line.substr(col, len).c_str());
}

inline gnss::NavFile parse_nav_min(const std::string& text, const std::string& name) {
  using namespace gnss;
  NavFile nf;
  nf.name = name;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string label = l.size() > 60 ? l.substr(60) : "";
    if (label.rfind("RINEX VERSION / TYPE", 0) == 0) {
      nf.header.version = std::atof(l.substr(0, 9).c_str());
      // Version 2 has a file type at column 20, where N means GPS and G means GLONASS, so these
      // become the system letters G and R. Later versions give the system letter itself at column
      // 40.
      if (nf.header.version < 3.0)
        nf.header.file_system = l[20] == 'N' ? 'G' : l[20] == 'G' ? 'R' : l[20];
      else
        nf.header.file_system = l[40];
    } else if (label.rfind("LEAP SECONDS", 0) == 0) {
      nf.header.leap_seconds = nav_int(l, 0, 6);
    } else if (label.rfind("END OF HEADER", 0) == 0) {
      ++i;
      break;
    }
  }
  const bool v2 = nf.header.version < 3.0;
  const bool v4 = nf.header.version >= 4.0;
  while (i < lines.size()) {
    Message msg = Message::unknown;
    if (v4) {
      const std::string& l = lines[i];
      // Version 4 puts a line such as "> EPH G01 LNAV" before each record, with the message name
      // from column 10. Other kinds of record are passed over line by line until the next such
      // line.
      if (l.rfind("> EPH", 0) != 0) {
        ++i;
        continue;
      }
      msg = message_from_rinex4(l.size() > 10 ? l.substr(10) : "").value_or(Message::unknown);
      ++i;
      if (i >= lines.size()) break;
    }
    const std::string& l = lines[i];
    RawRecord r;
    r.file = name;
    // Counted from 1, and the line with the satellite and epoch, not the version 4 line above it.
    r.line = i + 1;
    r.message = msg;
    std::size_t first_col = 0, cont_col = 0;
    if (v2) {
      r.sat =
          SatId{system_from_letter(nf.header.file_system).value_or(System::gps), nav_int(l, 0, 2)};
      const int yy = nav_int(l, 3, 2);
      // Two-digit years: 80 to 99 are 1980 to 1999, and 00 to 79 are 2000 to 2079.
      r.year = yy < 80 ? 2000 + yy : 1900 + yy;
      r.month = nav_int(l, 6, 2);
      r.day = nav_int(l, 9, 2);
      r.hour = nav_int(l, 12, 2);
      r.minute = nav_int(l, 15, 2);
      r.second = std::atof(l.substr(17, 5).c_str());
      first_col = 22;
      cont_col = 3;
    } else {
      // After a line with no satellite, only one line is skipped; its continuation lines start
      // with blanks and fail here in turn.
      const auto sat = parse_sat_id(l.substr(0, 3));
      if (!sat) {
        ++i;
        continue;
      }
      r.sat = *sat;
      r.year = nav_int(l, 4, 4);
      r.month = nav_int(l, 9, 2);
      r.day = nav_int(l, 12, 2);
      r.hour = nav_int(l, 15, 2);
      r.minute = nav_int(l, 18, 2);
      r.second = nav_int(l, 21, 2);
      first_col = 23;
      cont_col = 4;
    }
    for (std::size_t k = 0; k < 3; ++k)
      r.values.push_back(nav_field(l, first_col + 19 * k));
    ++i;
    // Continuation lines start with blanks; the next record does not.
    while (i < lines.size() && lines[i].rfind(v2 ? "   " : " ", 0) == 0 &&
           lines[i].find_first_not_of(' ') != std::string::npos) {
      // Four values are stored per line even when some are blank, so a field's index stays fixed:
      // value k of continuation line n (from 0) is at 3 + 4n + k.
      for (std::size_t k = 0; k < 4; ++k)
        r.values.push_back(nav_field(lines[i], cont_col + 19 * k));
      ++i;
    }
    // Tested only after the continuation lines are consumed, so i already stands at the next
    // record.
    if (v2 && r.sat.prn == 0) continue;
    nf.records.push_back(std::move(r));
  }
  return nf;
}

inline gnss::NavFile read_nav_min(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return parse_nav_min(slurp(path), slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace elvkit::testsupport
