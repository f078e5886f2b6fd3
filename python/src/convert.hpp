#pragma once
// What the bindings share: time arrays, satellite names, the orbit source object and the
// mapping of the library's errors onto Python's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elvkit/gnss/navdata.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/time.hpp"
#include "elvkit/gnss/types.hpp"

namespace elvkit::python {

namespace py = pybind11;

template <typename T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// A file that cannot be opened or read: raised as OSError(errno, "name: reason").
struct OsFailure {
  int error_number = 0;
  std::string message;
};

// Throws OsFailure when path cannot be opened for reading or is a folder, with the words
// the readers use ("name: No such file or directory").
void check_readable(const std::string& path);

// GPS instants of a time array: whole seconds since the GPS epoch and their fraction; a
// NaN fraction marks a missing time (NaT, NaN), for which every result is NaN.
struct Epochs {
  std::vector<std::int64_t> sec;
  std::vector<double> frac;
  [[nodiscard]] std::size_t size() const { return sec.size(); }
  [[nodiscard]] bool missing(std::size_t i) const { return frac[i] != frac[i]; }
  [[nodiscard]] gnss::Time at(std::size_t i) const { return {sec[i], frac[i]}; }
};
[[nodiscard]] Epochs epochs_from(const Array<std::int64_t>& sec, const Array<double>& frac);

// The selection's health policy from its number in the Python layer (0 healthy only,
// 1 healthy preferred, 2 any); ValueError for another.
[[nodiscard]] gnss::HealthPolicy health_policy(int code);

// Satellite names ("G01", "E11") to ids; ValueError naming the first bad one.
[[nodiscard]] std::vector<gnss::SatId> sat_ids(const std::vector<std::string>& names);
[[nodiscard]] std::vector<std::string> sat_names(const std::vector<gnss::SatId>& ids);

// The orbits read from a set of files, read-only after reading.
struct Orbits {
  gnss::OrbitInputs in;
  [[nodiscard]] const gnss::NavData& nav() const { return in.orbits.broadcast; }
  [[nodiscard]] std::optional<gnss::SatState> state(gnss::SatId sat, gnss::Time t,
                                                    const gnss::OrbitOptions& opt) const {
    return in.orbits.state(sat, t, opt);
  }
};

// A new C-ordered array of the given shape.
template <typename T>
py::array_t<T> new_array(std::vector<py::ssize_t> shape) {
  return py::array_t<T>(std::move(shape));
}

void bind_time(py::module_& m);
void bind_orbits(py::module_& m);
void bind_geometry(py::module_& m);
void bind_planning(py::module_& m);
void bind_sp3(py::module_& m);
void bind_obs(py::module_& m);

}  // namespace elvkit::python
