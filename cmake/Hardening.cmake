# The distribution's hardening flags for optimised builds: fortified libc calls, stack
# protector, position-independent executables, read-only relocations bound at start-up.
# None of them changes a computed value; the golden tests compare the printed digits.
# Left out of sanitizer and fuzzing builds, where fortified calls hide accesses from the
# sanitizer, and out of unoptimised builds, where _FORTIFY_SOURCE has no effect.
option(ELVKIT_HARDENING "Build optimised configurations with the hardening flags" ON)

if(ELVKIT_HARDENING AND NOT (ELVKIT_SANITIZE OR ELVKIT_FUZZ))
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  set(elvkit_optimised_config "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # -U first: some compilers predefine another level.
  add_compile_options(
    "$<${elvkit_optimised_config}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    "$<${elvkit_optimised_config}:-fstack-protector-strong>")
  add_link_options("$<${elvkit_optimised_config}:LINKER:-z,relro,-z,now>")
  unset(elvkit_optimised_config)
endif()
