# Installed documentation (man pages, copyright, changelogs) and the packages CPack makes:
#   cpack -G DEB                              the Debian package, from a build configured
#                                             with -DCMAKE_INSTALL_PREFIX=/usr
#   cpack --config CPackSourceConfig.cmake    the source tarball
# Included after the subdirectories, so the package's extra install steps run after theirs.

find_program(ELVKIT_GZIP gzip)

# Compresses the build's file FILE_VAR names into FILE_VAR.gz at build time, where gzip exists,
# and points FILE_VAR at what is to be installed. -n: no name or time stamp inside, so the same
# text always gives the same bytes.
function(elvkit_gzip file_var)
  if(ELVKIT_GZIP)
    set(file ${${file_var}})
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${file}.gz
      COMMAND ${ELVKIT_GZIP} -9nkf ${file}
      DEPENDS ${file}
      COMMENT "Compressing ${name}"
      VERBATIM)
    set(${file_var} ${file}.gz PARENT_SCOPE)
  endif()
endfunction()

# Man pages: every man/*.N, with the version of project() written into the footer of the title
# line ("elvkit" in the source), gzip-compressed where gzip exists.
file(GLOB elvkit_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.[1-8])
set(elvkit_man_outputs)
foreach(page IN LISTS elvkit_man_sources)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*[.]" "" section ${name})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  file(READ ${page} text)
  set(title_line_re "(^|\n)(\\.TH [^\n]*)\"elvkit[^\"\n]*\"")
  if(NOT text MATCHES "${title_line_re}")
    message(FATAL_ERROR "${page}: the .TH line must name \"elvkit\" as the source; "
      "the build adds the version")
  endif()
  string(REGEX REPLACE "${title_line_re}" "\\1\\2\"elvkit ${PROJECT_VERSION}\"" text "${text}")
  set(out ${PROJECT_BINARY_DIR}/man/${name})
  # Rewritten only when it changed, so the compressed page is not remade on every configure.
  set(old "")
  if(EXISTS ${out})
    file(READ ${out} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${out} "${text}")
  endif()
  elvkit_gzip(out)
  list(APPEND elvkit_man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The licence travels with every install, as the machine-readable copyright file, and so does
# the list of changes of each release.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(elvkit_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${elvkit_changelog} COPYONLY)
elvkit_gzip(elvkit_changelog)
install(FILES ${elvkit_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ELVKIT_PACKAGE_MAINTAINER "elvkit developers <elvkit@example.org>"
  CACHE STRING "Maintainer field of the .deb package")
set(ELVKIT_DEB_REVISION 1 CACHE STRING "Debian revision of the .deb package")
set(ELVKIT_DEB_VERSION ${PROJECT_VERSION}-${ELVKIT_DEB_REVISION})

# The release date from CHANGELOG.md ("## [X.Y.Z] - YYYY-MM-DD"), in the form the Debian
# changelog wants. A version without its entry yet takes the build time (or SOURCE_DATE_EPOCH).
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md elvkit_release_line
  REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+")
if(elvkit_release_line MATCHES "- ([0-9]+)-([0-9]+)-([0-9]+)")
  set(year ${CMAKE_MATCH_1})
  set(day_text ${CMAKE_MATCH_3})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  # Day of the week by Sakamoto's rule, 0 = Sunday.
  set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m0 "${month} - 1")
  list(GET month_offsets ${m0} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${m0} month_name)
  set(ELVKIT_RELEASE_DATE_RFC2822 "${weekday_name}, ${day_text} ${month_name} ${year} 00:00:00 +0000")
else()
  message(WARNING "CHANGELOG.md has no entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"; "
    "the Debian changelog takes the build time")
  string(TIMESTAMP ELVKIT_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${PROJECT_BINARY_DIR}/doc/changelog.Debian @ONLY)
set(elvkit_debian_changelog ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
elvkit_gzip(elvkit_debian_changelog)
add_custom_target(elvkit_docs ALL
  DEPENDS ${elvkit_man_outputs} ${elvkit_changelog} ${elvkit_debian_changelog})

# Installed only into the .deb (the cpack-time config below asks for this component): the
# Debian changelog, lintian's overrides, and programs and static libraries stripped of
# symbols, debug sections and compiler notes as the distribution strips them. Only cpack's
# staging folder is touched, never a live prefix.
install(FILES ${elvkit_debian_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PROJECT_NAME}
  COMPONENT debian EXCLUDE_FROM_ALL)
install(CODE "
  set(staged \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(GLOB programs \"\${staged}/${CMAKE_INSTALL_BINDIR}/*\")
  file(GLOB python_modules \"\${staged}/\${elvkit_python_dir}/elvkit/*.so\")
  list(APPEND programs \${python_modules})
  file(GLOB archives \"\${staged}/${CMAKE_INSTALL_LIBDIR}/*.a\")
  set(notes --remove-section=.comment --remove-section=.note)
  foreach(program IN LISTS programs)
    file(READ \"\${program}\" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL \"7f454c46\")
      continue()
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \${notes} \"\${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  foreach(archive IN LISTS archives)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \${notes}
      --enable-deterministic-archives \"\${archive}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()" COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The elvkit developers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "GNSS satellite visibility, planning and broadcast-orbit tools, WGS-84 filters")
# Short lines: each becomes one line of the package's long description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "elevcut counts the GPS satellites above each elevation mask from 0 to 50\n"
  "degrees over a span of time, from the broadcast ephemerides of a RINEX 2\n"
  "navigation file. geo2ecf and ecf2geo convert lines of latitude, longitude\n"
  "and height to Earth-centred, Earth-fixed X, Y, Z on the WGS-84 ellipsoid\n"
  "and back. nav2sp3 writes the broadcast orbits of RINEX 2, 3 and 4\n"
  "navigation files of every system as SP3 precise-orbit files; skyplan plans\n"
  "multi-GNSS observations: satellites in view, DOP, horizon masks, sky plots\n"
  "and coverage over many sites; obsqc checks observation files (RINEX 2, 3,\n"
  "4, compressed or compact) against the orbits: completeness, multipath,\n"
  "cycle slips and the observed horizon. Also holds the static libraries\n"
  "under them, with their headers and CMake package config, and the Python\n"
  "module elvkit: orbits, geometry and plans on numpy arrays.")
set(CPACK_PACKAGE_CONTACT ${ELVKIT_PACKAGE_MAINTAINER})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ELVKIT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ELVKIT_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs link the C runtime dynamically; dpkg-shlibdeps names the packages needed.
find_program(ELVKIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ELVKIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# The Python module runs in the interpreter it was built for, with numpy.
if(TARGET elvkit_python_core)
  math(EXPR elvkit_python_next "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${elvkit_python_next}), python3-numpy")
endif()
# find_package(elvkit) looks for zlib, which the multi-GNSS library calls.
if(TARGET elvkit_gnss)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS zlib1g-dev)
  if(ELVKIT_HAVE_LIBARCHIVE)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, libarchive-dev")
  endif()
  if(ELVKIT_HAVE_LIBDEFLATE)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, libdeflate-dev")
  endif()
endif()
# skyplan opens librsvg and cairo only for a PNG map, so dpkg-shlibdeps does not see them.
if(SKYPLAN_PNG_BUILT)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, librsvg2-2, libcairo2")
  string(REGEX REPLACE "^, " "" CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
endif()

# skyplan opens GDAL only when --dem reads a model: its package by the library's name
# (libgdal.so.32 is libgdal32).
if(ELVKIT_DEM_BUILT AND ELVKIT_GDAL_SONAME MATCHES "^libgdal[.]so[.]([0-9]+)$")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, libgdal${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^, " "" CPACK_DEBIAN_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
endif()

# Read by cpack-time config: which build to install the extra component from, and whether the
# library folder is the multiarch one.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake)
set(CPACK_ELVKIT_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_ELVKIT_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

# The source tarball: the tree as committed, without build folders, the fuzzers' working
# folders, version-control files or editor leftovers.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" elvkit_source_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${elvkit_source_re}/build[^/]*/"
  "^${elvkit_source_re}/fuzz-work/"
  "^${elvkit_source_re}/Testing/"
  "/[.]git$" "/[.]git/"
  "/[.]cache/" "/[.]vscode/" "/[.]idea/" "/__pycache__/"
  "/CMakeUserPresets[.]json$" "/compile_commands[.]json$"
  "~$" "/[.]#" "/#[^/]*#$" "[.]sw[op]$" "[.]orig$" "[.]rej$" "[.]o$" "[.]pyc$")

if(PROJECT_IS_TOP_LEVEL)
  include(CPack)
endif()
