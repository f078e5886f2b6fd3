# Standard output on a full device: every write fails.
# Fault guarded: a report that could not be written passed for success (status 0).
foreach(prog geo2ecf ecf2geo)
  cli_case(${prog}.write_error PROGRAM ${prog} STDIN filters/one_line.in
    STATUS 2 STDOUT FULL STDERR write_errors/${prog}.err)
endforeach()
cli_case(elevcut.write_error PROGRAM elevcut ARGS ../data/brdc1820.10n 35 139 50 345600 352800 300
  STATUS 2 STDOUT FULL STDERR write_errors/elevcut.err)
