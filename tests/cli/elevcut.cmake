# elevcut end to end: exit status, stdout and stderr byte for byte (expected files in elevcut/).
set(brdc ../data/brdc1820.10n)
set(site 35 139 50)

# Too few arguments: usage text, status 2, before the file is even looked at.
# Fault guarded: a usage error ended with 0, so a script took it for an empty report.
set(usage_args nosuch.10n 35 139 50 345600 432000)
foreach(n RANGE 0 6)
  list(SUBLIST usage_args 0 ${n} args)
  cli_case(elevcut.usage_${n}_args PROGRAM elevcut ARGS ${args}
    STATUS 2 STDOUT EMPTY STDERR elevcut/usage.err)
endforeach()

# The whole day of the sample file, and a station file whose records reach across the week
# boundary, with a span in the week before.
cli_case(elevcut.day_2010_182 PROGRAM elevcut ARGS ${brdc} ${site} 345600 432000 30
  STDOUT elevcut/brdc1820_day.out STDERR elevcut/brdc1820.err)
cli_case(elevcut.eighth_argument_ignored PROGRAM elevcut ARGS ${brdc} ${site} 345600 432000 30 extra
  STDOUT elevcut/brdc1820_day.out STDERR elevcut/brdc1820.err)
cli_case(elevcut.station_2005_092 PROGRAM elevcut ARGS ../data/07590920.05n 36.1 140.1 70 -86400 0 300
  STDOUT elevcut/07590920_day.out STDERR elevcut/07590920.err)

# A file that cannot be opened or read: "<name>: <reason>", status 2, nothing on stdout,
# before the numbers are looked at (step 0 would be rejected otherwise).
cli_case(elevcut.missing_file PROGRAM elevcut ARGS nosuch.10n ${site} 0 60 0
  STATUS 2 STDOUT EMPTY STDERR elevcut/missing.err)
# Fault guarded: a directory opens for reading and read as an empty navigation file.
cli_case(elevcut.directory PROGRAM elevcut ARGS ../data ${site} 0 60 30
  STATUS 2 STDOUT EMPTY STDERR elevcut/directory.err)
cli_case(elevcut.empty_file_name PROGRAM elevcut ARGS <empty> ${site} 0 60 30
  STATUS 2 STDOUT EMPTY STDERR elevcut/empty_name.err)

# No ephemerides: the reader's error, then 51 lines of zeros.
cli_case(elevcut.empty_nav_file PROGRAM elevcut ARGS /dev/null ${site} 0 60 30
  STDOUT elevcut/empty_nav.out STDERR elevcut/empty_nav.err)

# start above stop: no epochs, mean and fraction 0, whatever the step.
cli_case(elevcut.no_epochs PROGRAM elevcut ARGS ${brdc} ${site} 432000 345600 30
  STDOUT elevcut/no_epochs.out STDERR elevcut/brdc1820.err)
cli_case(elevcut.no_epochs_step_zero PROGRAM elevcut ARGS ${brdc} ${site} 432000 345600 0
  STDOUT elevcut/no_epochs.out STDERR elevcut/brdc1820.err)

# Spans the epoch walk would never get through: status 2, nothing on stdout.
# Fault guarded: each of these walked for ever.
cli_table(elevcut.bad_span_ PROGRAM elevcut BEFORE ${brdc} ${site} STDERR elevcut/bad_step.err
  ROWS
    "step_zero|345600 432000 0"
    "step_negative|345600 432000 -30"
    "step_nan|345600 432000 nan"
    "step_subnormal|345600 432000 1e-320"
    "start_equals_stop_step_zero|345600 345600 0"
    "stalls_at_start|1e16 1e16 1"
    "stalls_later|0 1e17 1"
    "stop_infinite|0 inf 30"
    "start_minus_infinite|-inf 0 30")

# Fault guarded: start = stop = 2^40 - 1 with a step of 2e-4 is a walk of five epochs that
# ends; it was refused because the test looked at |stop| + 1, past the power of two.
cli_case(elevcut.five_epochs_below_2_40 PROGRAM elevcut
  ARGS ${brdc} 0 0 0 1099511627775 1099511627775 2e-4
  STDOUT elevcut/five_epochs_below_2_40.out STDERR elevcut/brdc1820.err)
# Fault guarded: 4.8e15 epochs were accepted; a walk of more than about 2^52 epochs is
# refused.
cli_case(elevcut.too_many_epochs PROGRAM elevcut ARGS ${brdc} 0 0 0 0 1.2e15 0.25
  STATUS 2 STDOUT EMPTY STDERR elevcut/too_many_epochs.err)
