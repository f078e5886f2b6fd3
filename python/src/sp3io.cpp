// SP3 files to arrays and arrays to SP3 text, in metres and seconds: the file's km and
// microseconds scaled on the way, which keeps every printed digit.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "convert.hpp"
#include "elvkit/gnss/sp3.hpp"

namespace elvkit::python {
namespace {

// Marks a missing position or clock in both directions: read_sp3 fills with it, and format_sp3
// leaves out what is not finite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Called with the GIL released, so it must not touch Python objects.
gnss::Sp3File read_file(const std::string& path) {
  check_readable(path);
  return gnss::read_sp3_file(path);
}

// Refuses a long text rather than cutting it: with n = 3, "IGS" is returned as it is and "IGSX"
// throws. The length is counted in bytes, and what names the argument in the message.
std::string clipped(const std::string& s, std::size_t n, const char* what) {
  if (s.size() > n)
    throw std::invalid_argument(std::string(what) + ": '" + s + "' is longer than " +
                                std::to_string(n) + " characters");
  return s;
}

}  // namespace

// The two functions share one layout: pos is (satellites, epochs, 3) and clock is (satellites,
// epochs), so the arrays from read_sp3 have the shapes that format_sp3 asks for.
void bind_sp3(py::module_& m) {
  m.def(
      "read_sp3",
      [](const std::string& path) {
        // Declared outside the block below, so that the parsed file is still there once the GIL is
        // held again and arrays can be made.
        gnss::Sp3File f;
        {
          py::gil_scoped_release release;
          f = read_file(path);
        }
        const auto& h = f.header;
        // Every satellite of the header, then any the epochs hold beyond them.
        std::vector<gnss::SatId> sats = h.sats;
        // New satellites go to the end, so the header's keep their index and the accuracies,
        // copied by index further down, stay with the right satellite.
        for (const auto& e : f.epochs)
          for (const auto& s : e.sats)
            if (std::find(sats.begin(), sats.end(), s.sat) == sats.end()) sats.push_back(s.sat);
        const auto ns = static_cast<py::ssize_t>(sats.size());
        const auto ne = static_cast<py::ssize_t>(f.epochs.size());
        auto sec = new_array<std::int64_t>({ne});
        auto frac = new_array<double>({ne});
        auto pos = new_array<double>({ns, ne, 3});
        auto clock = new_array<double>({ns, ne});
        {
          double* p = pos.mutable_data();
          double* c = clock.mutable_data();
          // Filled beforehand, because a satellite absent from an epoch, or present without a
          // position or clock, is not written by the loop below.
          for (py::ssize_t i = 0; i < ns * ne * 3; ++i)
            p[i] = nan;
          for (py::ssize_t i = 0; i < ns * ne; ++i)
            c[i] = nan;
          std::map<gnss::SatId, std::size_t> row;
          for (std::size_t i = 0; i < sats.size(); ++i)
            row[sats[i]] = i;
          for (std::size_t k = 0; k < f.epochs.size(); ++k) {
            const auto& e = f.epochs[k];
            sec.mutable_data()[k] = e.t.sec;
            frac.mutable_data()[k] = e.t.frac;
            for (const auto& s : e.sats) {
              // Row-major index of satellite and epoch. With 10 epochs, row 2 at epoch 3 gives at
              // = 23: clock[2, 3] is c[23], and its position starts at p[69]. Every satellite of
              // the epochs is already in row, so the lookup inserts nothing.
              const std::size_t at = row[s.sat] * f.epochs.size() + k;
              if (s.pos) {
                p[3 * at] = s.pos->x_km * 1000.0;
                p[3 * at + 1] = s.pos->y_km * 1000.0;
                p[3 * at + 2] = s.pos->z_km * 1000.0;
              }
              // Divided by 1e6 rather than multiplied by 1e-6: a double holds 1e6 exactly but not
              // 1e-6, so the result is rounded only once.
              if (s.clock_us) c[at] = *s.clock_us / 1e6;
            }
          }
        }
        py::dict header;
        header["version"] = std::string(1, h.version);
        header["data_used"] = h.data_used;
        header["coord_sys"] = h.coord_sys;
        header["orbit_type"] = h.orbit_type;
        header["agency"] = h.agency;
        header["interval_s"] = h.interval_s;
        header["time_system"] = h.time_system;
        header["comments"] = h.comments;
        // Satellites found only in the epochs keep 0, and so do header satellites beyond the end
        // of a shorter accuracy list.
        std::vector<int> accuracy(sats.size(), 0);
        for (std::size_t i = 0; i < h.sats.size() && i < h.accuracy.size(); ++i)
          accuracy[i] = h.accuracy[i];
        header["accuracy"] = accuracy;
        // Problems found while reading go back to the caller as (file, line, what) tuples beside
        // the data, not as an exception.
        py::list problems;
        for (const auto& p : f.problems)
          problems.append(py::make_tuple(p.file, p.line, p.what));
        return py::make_tuple(sat_names(sats), sec, frac, pos, clock, header, problems, f.has_eof);
      },
      py::arg("path"), "Reads an SP3 file (a to d, plain or gzip) to arrays.");

  // Every argument is checked before the first line is written, and satellites and epochs are
  // written in the order given.
  m.def(
      "format_sp3",
      [](const std::vector<std::string>& names, const Array<std::int64_t>& sec,
         const Array<double>& frac, const Array<double>& pos, const Array<double>& clock,
         const std::string& data_used, const std::string& coord_sys, const std::string& orbit_type,
         const std::string& agency, const std::string& time_system,
         const std::vector<std::string>& comments, double interval_s,
         const std::vector<int>& accuracy) {
        const std::vector<gnss::SatId> sats = sat_ids(names);
        const Epochs e = epochs_from(sec, frac);
        const auto ns = static_cast<py::ssize_t>(sats.size());
        const auto ne = static_cast<py::ssize_t>(e.size());
        // These shape checks are what keeps the raw pointer indexing in the writing loop inside
        // the arrays.
        if (pos.ndim() != 3 || pos.shape(0) != ns || pos.shape(1) != ne || pos.shape(2) != 3)
          throw std::invalid_argument("pos: shape (n_sats, n_times, 3) expected");
        if (clock.ndim() != 2 || clock.shape(0) != ns || clock.shape(1) != ne)
          throw std::invalid_argument("clock: shape (n_sats, n_times) expected");
        if (sats.size() > gnss::sp3_max_satellites)
          throw std::invalid_argument("sats: more than " +
                                      std::to_string(gnss::sp3_max_satellites) +
                                      " satellites do not fit an SP3 header");
        if (e.size() > static_cast<std::size_t>(gnss::sp3_max_epochs))
          throw std::invalid_argument("times: more epochs than an SP3 header counts");
        for (std::size_t k = 0; k < e.size(); ++k) {
          // Tested before e.at(k) is used, since a NaT has no calendar year to check.
          if (e.missing(k)) throw std::invalid_argument("times: NaT is not an SP3 epoch");
          const int y = gnss::to_calendar(e.at(k)).year;
          if (y < gnss::sp3_first_year || y > gnss::sp3_last_year)
            throw std::invalid_argument("times: " + gnss::to_iso(e.at(k)) +
                                        " is outside the years SP3 holds (1980 to 2099)");
        }
        // Compares every pair, which stays cheap because the number of satellites was limited
        // above.
        for (std::size_t i = 0; i < sats.size(); ++i)
          for (std::size_t j = 0; j < i; ++j)
            if (sats[i] == sats[j])
              throw std::invalid_argument("sats: " + names[i] + " given twice");
        gnss::Sp3Header h;
        h.sats = sats;
        if (accuracy.size() != sats.size())
          throw std::invalid_argument("accuracy: one per satellite");
        for (const int a : accuracy)
          if (a < 0 || a > 99) throw std::invalid_argument("accuracy: exponents 0 to 99");
        h.accuracy = accuracy;
        // The limits here are the widths of the fixed columns in the SP3 header, so a longer text
        // would run into its neighbour.
        h.data_used = clipped(data_used, 5, "data_used");
        h.coord_sys = clipped(coord_sys, 5, "coord_sys");
        h.orbit_type = clipped(orbit_type, 3, "orbit_type");
        h.agency = clipped(agency, 4, "agency");
        h.time_system = clipped(time_system, 3, "time_system");
        for (const auto& c : comments)
          h.comments.push_back(clipped(c, 77, "comments"));
        h.interval_s = interval_s;
        h.num_epochs = static_cast<int>(e.size());
        // With no epochs there is no first one to read, and the header's start keeps its initial
        // value.
        if (e.size() > 0) h.start = e.at(0);
        std::ostringstream os;
        const double* p = pos.data();
        const double* c = clock.data();
        {
          py::gil_scoped_release release;
          gnss::write_sp3_header(os, h);
          gnss::Sp3Epoch ep;
          // The text goes epoch by epoch while the arrays go satellite by satellite, so the index
          // jumps by e.size() from one entry to the next. Each satellite gets an entry in each
          // epoch, even with no data.
          for (std::size_t k = 0; k < e.size(); ++k) {
            ep.t = e.at(k);
            ep.sats.clear();
            for (std::size_t i = 0; i < sats.size(); ++i) {
              const std::size_t at = i * e.size() + k;
              gnss::Sp3Entry entry{sats[i], std::nullopt, std::nullopt};
              const double* xyz = p + 3 * at;
              // A position is written whole or not at all: one NaN or infinite coordinate leaves
              // out all three. The clock is judged on its own.
              if (std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]))
                entry.pos = gnss::Sp3Position{xyz[0] / 1000.0, xyz[1] / 1000.0, xyz[2] / 1000.0};
              // Seconds to microseconds: 0.000123456789 becomes 123.456789.
              if (std::isfinite(c[at])) entry.clock_us = c[at] * 1e6;
              ep.sats.push_back(entry);
            }
            gnss::write_sp3_epoch(os, ep);
          }
          gnss::write_sp3_end(os);
        }
        return py::bytes(os.str());
      },
      py::arg("sats"), py::arg("sec"), py::arg("frac"), py::arg("pos"), py::arg("clock"),
      py::arg("data_used"), py::arg("coord_sys"), py::arg("orbit_type"), py::arg("agency"),
      py::arg("time_system"), py::arg("comments"), py::arg("interval_s"), py::arg("accuracy"),
      "SP3-d text of positions (m) and clocks (s).");
}

}  // namespace elvkit::python
