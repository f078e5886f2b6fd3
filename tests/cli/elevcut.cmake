# elevcut end to end: exit status, stdout and stderr byte for byte (expected files in elevcut/).
set(brdc ../data/brdc1820.10n)
set(site 35 139 50)

# Too few arguments: usage text, status 2, before the file is even looked at.
set(usage_args nosuch.10n 35 139 50 345600 432000)
foreach(n RANGE 0 6)
  list(SUBLIST usage_args 0 ${n} args)
  cli_case(elevcut.usage_${n}_args 2 - EMPTY elevcut/usage.err elevcut ${args})
endforeach()

# The whole day of the sample file, and a station file whose records reach across the week
# boundary, with a span in the week before.
cli_case(elevcut.day_2010_182 0 - elevcut/brdc1820_day.out elevcut/brdc1820.err
  elevcut ${brdc} ${site} 345600 432000 30)
cli_case(elevcut.eighth_argument_ignored 0 - elevcut/brdc1820_day.out elevcut/brdc1820.err
  elevcut ${brdc} ${site} 345600 432000 30 extra)
cli_case(elevcut.station_2005_092 0 - elevcut/07590920_day.out elevcut/07590920.err
  elevcut ../data/07590920.05n 36.1 140.1 70 -86400 0 300)

# A file that cannot be opened or read: "<name>: <reason>", status 2, nothing on stdout,
# before the numbers are looked at (step 0 would be rejected otherwise).
cli_case(elevcut.missing_file 2 - EMPTY elevcut/missing.err elevcut nosuch.10n ${site} 0 60 0)
cli_case(elevcut.directory 2 - EMPTY elevcut/directory.err elevcut ../data ${site} 0 60 30)
# An empty name needs add_test itself: a function's ARGN drops empty arguments.
add_test(NAME cli.elevcut.empty_file_name
  COMMAND bash ${cli_dir}/check.sh 2 - EMPTY elevcut/empty_name.err
    -- $<TARGET_FILE:elevcut> "" ${site} 0 60 30
  WORKING_DIRECTORY ${cli_dir})
set_tests_properties(cli.elevcut.empty_file_name PROPERTIES TIMEOUT 120)

# No ephemerides: the reader's error, then 51 lines of zeros.
cli_case(elevcut.empty_nav_file 0 - elevcut/empty_nav.out elevcut/empty_nav.err
  elevcut /dev/null ${site} 0 60 30)

# start above stop: no epochs, mean and fraction 0, whatever the step.
cli_case(elevcut.no_epochs 0 - elevcut/no_epochs.out elevcut/brdc1820.err
  elevcut ${brdc} ${site} 432000 345600 30)
cli_case(elevcut.no_epochs_step_zero 0 - elevcut/no_epochs.out elevcut/brdc1820.err
  elevcut ${brdc} ${site} 432000 345600 0)

# Spans the epoch walk would never get through: status 2, nothing on stdout.
set(bad_spans
  "step_zero|345600|432000|0"
  "step_negative|345600|432000|-30"
  "step_nan|345600|432000|nan"
  "step_subnormal|345600|432000|1e-320"
  "start_equals_stop_step_zero|345600|345600|0"
  "stalls_at_start|1e16|1e16|1"
  "stalls_later|0|1e17|1"
  "stop_infinite|0|inf|30"
  "start_minus_infinite|-inf|0|30")
foreach(span IN LISTS bad_spans)
  string(REPLACE "|" ";" fields "${span}")
  list(GET fields 0 name)
  list(SUBLIST fields 1 3 numbers)
  cli_case(elevcut.bad_span_${name} 2 - EMPTY elevcut/bad_step.err elevcut ${brdc} ${site} ${numbers})
endforeach()

# Fault: start = stop = 2^40 - 1 with a step of 2e-4 is a walk of five epochs that ends; it
# was refused because the test looked at |stop| + 1, past the power of two.
cli_case(elevcut.five_epochs_below_2_40 0 - elevcut/five_epochs_below_2_40.out elevcut/brdc1820.err
  elevcut ${brdc} 0 0 0 1099511627775 1099511627775 2e-4)
# Fault: 4.8e15 epochs were accepted; a walk of more than about 2^52 epochs is refused.
cli_case(elevcut.too_many_epochs 2 - EMPTY elevcut/too_many_epochs.err
  elevcut ${brdc} 0 0 0 0 1.2e15 0.25)
