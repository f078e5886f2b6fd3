# Standard output on a full device: every write fails.
# Fault guarded: a report that could not be written passed for success (status 0).
foreach(prog geo2ecf ecf2geo)
  cli_case(${prog}.write_error PROGRAM ${prog} STDIN filters/one_line.in
    STATUS 2 STDOUT FULL STDERR write_errors/${prog}.err)
endforeach()
cli_case(elevcut.write_error PROGRAM elevcut ARGS ../data/brdc1820.10n 35 139 50 345600 352800 300
  STATUS 2 STDOUT FULL STDERR write_errors/elevcut.err)
# A report or chart file that cannot be written (a full device: every write fails) is named
# with the system's reason. Fault guarded: skyplan said "standard output: write error".
set(hour_gps --site 35,139,50 --start 1590:345600 --stop 1590:349200 --step 300)
# (The report goes to standard output while a chart is written.)
foreach(output -o --skyplot --html)
  cli_case(skyplan.write_error_file${output} PROGRAM skyplan
    ARGS ${hour_gps} ${output} /dev/full ../data/brdc1820.10n
    STATUS 1 STDERR write_errors/skyplan_file.err)
endforeach()
cli_case(nav2sp3.write_error_file PROGRAM nav2sp3
  ARGS --start 1590:345600 --stop 1590:349200 -o /dev/full ../data/brdc1820.10n
  STATUS 1 STDOUT EMPTY STDERR write_errors/nav2sp3_file.err)
# A file size limit reached while an output file is written (ulimit -f): said, naming the
# file, status 1, the file as it was and no temporary file left (SIGXFSZ killed the run).
add_test(NAME cli.write_error_file_size_limit
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/write_errors/file_size_limit.sh
    $<TARGET_FILE:skyplan> $<TARGET_FILE:nav2sp3> ${CMAKE_CURRENT_LIST_DIR}/../data/brdc1820.10n)
set_tests_properties(cli.write_error_file_size_limit PROPERTIES TIMEOUT 120)
