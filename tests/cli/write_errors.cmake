# A report that cannot be written (here: a full device) is a failure, not a success.
foreach(prog geo2ecf ecf2geo)
  add_test(NAME cli.${prog}.write_error
    COMMAND bash -c "echo 1,2,3 | \"$1\" >/dev/full 2>err_${prog}.txt; rc=$?; grep -q '^${prog}: cannot write standard output: ' err_${prog}.txt && [ $rc = 2 ]"
      _ $<TARGET_FILE:${prog}>
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
add_test(NAME cli.elevcut.write_error
  COMMAND bash -c "\"$1\" \"$2\" 35 139 50 345600 352800 300 >/dev/full 2>err_elevcut.txt; rc=$?; grep -q '^elevcut: cannot write standard output: ' err_elevcut.txt && [ $rc = 2 ]"
    _ $<TARGET_FILE:elevcut> ${CMAKE_CURRENT_SOURCE_DIR}/data/brdc1820.10n
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
