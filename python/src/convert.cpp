/*
 * Carries values between Python and the library's types: time arrays, satellite names, the health
 * number and file paths. Times cross as two arrays, whole GPS seconds and fraction: gps_from_ns
 * and gps_from_week make such pairs, and ns_from_gps reads them back through epochs_from, which
 * the other bindings use too. Nothing is kept between calls. Bad arguments end in
 * std::invalid_argument, which pybind11 raises as ValueError, and an unreadable path in OsFailure.
 */
#include "convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace elvkit::python {
namespace {

constexpr std::int64_t ns_per_s = 1000000000;
// numpy's NaT as int64.
constexpr std::int64_t nat = std::numeric_limits<std::int64_t>::min();
// GPS seconds whose nanoseconds since 1970 fit in an int64, with room to spare.
constexpr std::int64_t max_ns_seconds = std::int64_t{9000000000};

// C++ division rounds towards zero, so times before 1970 need one taken off to reach the second
// below. For -1 over 1000000000 the quotient is 0, the remainder -1 and the signs differ, so the
// result is -1, which leaves the caller a fraction of 0.999999999.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

void check_readable(const std::string& path) {
  if (path == "-") return;
  struct stat st {};
  // On Linux, opening a folder read-only succeeds, so a folder is caught here. A failing stat is
  // passed over, and the open below then gives the reason.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw OsFailure{EISDIR, path + ": " + std::strerror(EISDIR)};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since building the message can change errno.
    const int e = errno;
    throw OsFailure{e, path + ": " + std::strerror(e)};
  }
  ::close(fd);
}

Epochs epochs_from(const Array<std::int64_t>& sec, const Array<double>& frac) {
  if (sec.ndim() != 1 || frac.ndim() != 1 || sec.shape(0) != frac.shape(0))
    throw std::invalid_argument("times: seconds and fractions must be 1-D of one length");
  const auto n = static_cast<std::size_t>(sec.shape(0));
  Epochs e;
  // The array type forces C order without gaps, so n elements follow data(). The copies let
  // callers read the epochs with Python's lock released.
  e.sec.assign(sec.data(), sec.data() + n);
  e.frac.assign(frac.data(), frac.data() + n);
  return e;
}

gnss::HealthPolicy health_policy(int code) {
  switch (code) {
    case 0:
      return gnss::HealthPolicy::healthy_only;
    case 1:
      return gnss::HealthPolicy::healthy_preferred;
    case 2:
      return gnss::HealthPolicy::any;
    default:
      throw std::invalid_argument("health: unknown policy " + std::to_string(code));
  }
}

std::vector<gnss::SatId> sat_ids(const std::vector<std::string>& names) {
  std::vector<gnss::SatId> out;
  out.reserve(names.size());
  // Order and duplicates are kept, so entry i belongs to names[i], and callers use i as the row of
  // their results.
  for (const auto& n : names) {
    const auto id = gnss::parse_sat_id(n);
    if (!id)
      throw std::invalid_argument("sats: '" + n +
                                  "' is not a satellite (a system letter of "
                                  "GRECJIS and a number: G01, E11)");
    out.push_back(*id);
  }
  return out;
}

std::vector<std::string> sat_names(const std::vector<gnss::SatId>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto id : ids)
    out.push_back(gnss::to_string(id));
  return out;
}

void bind_time(py::module_& m) {
  m.def(
      "gps_from_ns",
      [](const Array<std::int64_t>& ns, bool utc) {
        const auto n = ns.size();
        auto sec = new_array<std::int64_t>({n});
        auto frac = new_array<double>({n});
        const std::int64_t* in = ns.data();
        std::int64_t* s = sec.mutable_data();
        double* f = frac.mutable_data();
        for (py::ssize_t i = 0; i < n; ++i) {
          // Tested before the arithmetic, which would take NaT for a real instant far in the past.
          // The 0 is only a filler; the NaN fraction marks the gap.
          if (in[i] == nat) {
            s[i] = 0;
            f[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
          }
          const std::int64_t whole = floor_div(in[i], ns_per_s);
          gnss::Time t{whole - gnss::unix_s_at_gps_epoch,
                       static_cast<double>(in[i] - whole * ns_per_s) / 1e9};
          // Until here t counts calendar seconds from the GPS epoch without leap seconds, so a UTC
          // input still needs the offset between GPS and UTC.
          if (utc) t = gnss::utc_to_gps(gnss::UtcTime{t.sec, t.frac});
          s[i] = t.sec;
          f[i] = t.frac;
        }
        return py::make_tuple(sec, frac);
      },
      py::arg("ns"), py::arg("utc"),
      "Nanoseconds since 1970-01-01 (GPS or UTC calendar) to GPS (seconds, fraction).");
  m.def(
      "gps_from_week",
      [](const Array<double>& week, const Array<double>& sow) {
        if (week.size() != sow.size())
          throw std::invalid_argument("week and seconds must have one shape");
        const auto n = week.size();
        auto sec = new_array<std::int64_t>({n});
        auto frac = new_array<double>({n});
        const double* w = week.data();
        const double* sw = sow.data();
        std::int64_t* s = sec.mutable_data();
        double* f = frac.mutable_data();
        for (py::ssize_t i = 0; i < n; ++i) {
          // Weeks as the GPS week count from 1980-01-06 (continuous, not folded at 1024).
          if (!std::isfinite(w[i]) || !std::isfinite(sw[i]) || w[i] != std::floor(w[i]) ||
              std::fabs(w[i]) > 1e6 || std::fabs(sw[i]) > 1e12) {
            // A finite week with a fraction is an error, even beside NaN seconds: week 2200.5
            // throws, while NaN, infinite or too large values become missing times.
            if (std::isfinite(w[i]) && w[i] != std::floor(w[i]))
              throw std::invalid_argument("week: " + std::to_string(w[i]) +
                                          " is not a whole number");
            s[i] = 0;
            f[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
          }
          const gnss::Time t = gnss::from_week_seconds(static_cast<int>(w[i]), sw[i]);
          s[i] = t.sec;
          f[i] = t.frac;
        }
        return py::make_tuple(sec, frac);
      },
      py::arg("week"), py::arg("seconds"),
      "GPS week and seconds of week to GPS (seconds, fraction).");
  m.def(
      "ns_from_gps",
      [](const Array<std::int64_t>& sec, const Array<double>& frac, bool utc) {
        const Epochs e = epochs_from(sec, frac);
        auto ns = new_array<std::int64_t>({static_cast<py::ssize_t>(e.size())});
        std::int64_t* out = ns.mutable_data();
        for (std::size_t i = 0; i < e.size(); ++i) {
          if (e.missing(i)) {
            out[i] = nat;
            continue;
          }
          std::int64_t s = e.sec[i];
          // Beyond about 290 years from 1970 nanoseconds do not fit in 64 bits.
          if (s < -max_ns_seconds || s > max_ns_seconds) {
            out[i] = nat;
            continue;
          }
          if (utc) {
            // Only the whole second is converted, as GPS and UTC differ by whole seconds; the
            // fraction joins below unchanged.
            s = gnss::gps_to_utc(gnss::Time{s, 0.0}).sec;
          }
          // Rounding may carry: a fraction of 0.9999999999 becomes 1000000000 ns, and the sum
          // lands on the next whole second.
          out[i] = (s + gnss::unix_s_at_gps_epoch) * ns_per_s + std::llround(e.frac[i] * 1e9);
        }
        return ns;
      },
      py::arg("sec"), py::arg("frac"), py::arg("utc"),
      "GPS (seconds, fraction) to nanoseconds since 1970-01-01 (GPS or UTC calendar).");
}

}  // namespace elvkit::python
