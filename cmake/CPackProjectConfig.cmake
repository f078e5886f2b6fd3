# Read by cpack once per generator, after the configure-time settings.
if(CPACK_GENERATOR STREQUAL "DEB")
  # GNUInstallDirs puts the libraries in the multiarch folder only when the prefix is /usr.
  if(NOT CPACK_ELVKIT_INSTALL_PREFIX MATCHES "^/usr/?$")
    message(FATAL_ERROR "the .deb is made from a build configured with "
      "-DCMAKE_INSTALL_PREFIX=/usr (this one has ${CPACK_ELVKIT_INSTALL_PREFIX})")
  endif()
  # The package's own files: the Debian changelog, the stripped static libraries.
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_ELVKIT_BINARY_DIR}" elvkit debian /)
endif()
