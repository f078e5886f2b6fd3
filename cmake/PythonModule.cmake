# The Python module's option and interpreter. ELVKIT_PYTHON is on where a python3 with numpy
# and pybind11 is installed and elvkit is the top project, except in sanitizer and fuzzing
# builds: an instrumented module cannot be loaded into an interpreter that was not built with
# the same runtime.
#
# The interpreter is the first of -DPython3_EXECUTABLE, the distribution's /usr/bin/python3
# and the python3 on PATH that imports numpy and pybind11: a pyenv or conda shim that comes
# first on PATH usually has neither, and the Debian package is for the distribution's Python.
set(elvkit_python_candidates)
if(Python3_EXECUTABLE)
  list(APPEND elvkit_python_candidates ${Python3_EXECUTABLE})
endif()
find_program(ELVKIT_PATH_PYTHON3 python3)
mark_as_advanced(ELVKIT_PATH_PYTHON3)
list(APPEND elvkit_python_candidates /usr/bin/python3)
if(ELVKIT_PATH_PYTHON3)
  list(APPEND elvkit_python_candidates ${ELVKIT_PATH_PYTHON3})
endif()
set(elvkit_python "")
foreach(candidate IN LISTS elvkit_python_candidates)
  if(EXISTS ${candidate})
    execute_process(COMMAND ${candidate} -c "import numpy, pybind11; print(pybind11.get_cmake_dir())"
      RESULT_VARIABLE rc OUTPUT_VARIABLE elvkit_pybind11_dir ERROR_QUIET
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
      set(elvkit_python ${candidate})
      break()
    endif()
  endif()
endforeach()

set(elvkit_python_default OFF)
if(elvkit_python AND PROJECT_IS_TOP_LEVEL AND NOT (ELVKIT_SANITIZE OR ELVKIT_FUZZ))
  set(elvkit_python_default ON)
endif()
option(ELVKIT_PYTHON "Build the Python module (needs pybind11 and numpy)" ${elvkit_python_default})

if(ELVKIT_PYTHON)
  if(NOT elvkit_python)
    message(FATAL_ERROR "ELVKIT_PYTHON needs a python3 that imports numpy and pybind11 (tried "
      "${elvkit_python_candidates}): install python3-numpy, python3-pybind11 and pybind11-dev "
      "(scripts/install-deps does), or configure with -DELVKIT_PYTHON=OFF")
  endif()
  if(ELVKIT_SANITIZE OR ELVKIT_FUZZ)
    message(FATAL_ERROR "ELVKIT_PYTHON cannot be combined with ELVKIT_SANITIZE or ELVKIT_FUZZ")
  endif()
  # The module is a shared object: every static library it links, and the ones they link,
  # must be position-independent code (the hardening flags make it so too, not always on).
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(Python3_EXECUTABLE ${elvkit_python} CACHE FILEPATH "The Python of the elvkit module" FORCE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
  # Only this interpreter imports the module: say which (a pyenv python3 on PATH is not it).
  message(STATUS "elvkit Python module: for ${Python3_EXECUTABLE} (${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})")
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 CONFIG REQUIRED HINTS ${elvkit_pybind11_dir})
endif()
