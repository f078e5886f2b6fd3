// The compiled core of the Python package elvkit: the library's readers, orbits and
// geometry over numpy arrays. The package's Python layer checks and shapes the arguments.
#include <Python.h>

#include "convert.hpp"
#include "elvkit/gnss/orbits.hpp"
#include "elvkit/gnss/rinex_nav.hpp"
#include "elvkit/gnss/sp3.hpp"
#include "planner/input.hpp"

PYBIND11_MODULE(_core, m) {
  namespace py = pybind11;
  using namespace elvkit;
  m.doc() = "The compiled core of elvkit; use the package's functions.";
  m.attr("__version__") = ELVKIT_VERSION;

  // Malformed input: a file that is not what it should be, with the readers' words.
  static py::exception<gnss::InputError> error(m, "Error", PyExc_Exception);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const python::OsFailure& e) {
      py::object err = py::reinterpret_steal<py::object>(
          PyObject_CallFunction(PyExc_OSError, "is", e.error_number, e.message.c_str()));
      if (!err) throw py::error_already_set();
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
    } catch (const gnss::InputError& e) {
      PyErr_SetString(error.ptr(), e.what());
    } catch (const skyplan::InputError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });

  python::bind_time(m);
  python::bind_orbits(m);
  python::bind_geometry(m);
  python::bind_planning(m);
  python::bind_sp3(m);
  python::bind_obs(m);
}
