# nav2sp3 end to end: exit status, stdout and stderr byte for byte (expected files in nav2sp3/).
set(kms ../data/gnss/KMS300DNK_R_20221591000_01H_MN.rnx.gz)
set(hour --systems GE --start 2022-06-08T10:00:00 --stop 2022-06-08T11:00:00 --step 900)

cli_case(nav2sp3.help PROGRAM nav2sp3 ARGS --help STDOUT nav2sp3/help.out STDERR EMPTY)
cli_case(nav2sp3.help_short PROGRAM nav2sp3 ARGS -h ${kms} STDOUT nav2sp3/help.out STDERR EMPTY)
cli_case(nav2sp3.version PROGRAM nav2sp3 ARGS --version STDOUT nav2sp3/version.out STDERR EMPTY)

# One hour of a RINEX 4 station file, GPS and Galileo every 15 minutes: from the file and
# from standard input (gzip recognised by its bytes there too). E15's record ends before the
# hour does: warned of, naming it.
cli_case(nav2sp3.kms_hour PROGRAM nav2sp3 ARGS ${hour} ${kms}
  STDOUT nav2sp3/kms_hour.out STDERR nav2sp3/kms_hour.err)
# The same hour in the other forms a time is typed in: GPS week:seconds, UTC minutes, an
# offset from UTC.
cli_case(nav2sp3.kms_hour_week_seconds PROGRAM nav2sp3
  ARGS --systems GE --start 2213:295200 --stop 2213:298800 --step 900 ${kms}
  STDOUT nav2sp3/kms_hour.out STDERR nav2sp3/kms_hour.err)
cli_case(nav2sp3.kms_hour_offsets PROGRAM nav2sp3
  ARGS --systems GE --start 2022-06-08T09:59:42Z --stop 2022-06-08T12:59:42+02:00 --step 900
  ${kms} STDOUT nav2sp3/kms_hour.out STDERR nav2sp3/kms_hour.err)
# A stop relative to the start (it counted from the system clock).
cli_case(nav2sp3.kms_hour_stop_from_start PROGRAM nav2sp3
  ARGS --systems GE --start 2022-06-08T10:00:00 --stop +1h --step 900 ${kms}
  STDOUT nav2sp3/kms_hour.out STDERR nav2sp3/kms_hour.err)
cli_case(nav2sp3.kms_hour_stdin PROGRAM nav2sp3 ARGS ${hour} - STDIN ${kms}
  STDOUT nav2sp3/kms_hour_stdin.out STDERR nav2sp3/kms_hour.err)
# A whole day from the hour's file: 17915 of the 21024 positions have no orbit, warned of with
# the satellites named (it was written without a word).
cli_case(nav2sp3.kms_whole_day PROGRAM nav2sp3 ARGS --start 2022-06-08 ${kms}
  STDERR nav2sp3/kms_whole_day.err)
# Standard output that cannot be written: status 1, said so.
cli_case(nav2sp3.stdout_full PROGRAM nav2sp3 ARGS ${hour} ${kms}
  STATUS 1 STDOUT FULL STDERR nav2sp3/stdout_full.err)

# Usage errors: status 2, nothing on stdout, one line on stderr, before any file is read.
# name|arguments (space-separated; <empty> for an empty one)|stderr file where not name
cli_table(nav2sp3.usage_ PROGRAM nav2sp3 STDERR_PREFIX nav2sp3/
  ROWS
    "no_arguments||no_file"
    "no_file|--step 60"
    "unknown_option|--frobnicate ${kms}"
    "option_without_value|${kms} --step|step_missing"
    "systems_letter|--systems GX ${kms}"
    "systems_lowercase|--systems g ${kms}"
    "step_zero|--step 0 ${kms}|step_0"
    "step_negative|--step -5 ${kms}"
    "step_nan|--step nan ${kms}"
    "step_inf|--step inf ${kms}"
    "step_subnormal|--step 1e-320 ${kms}"
    "step_too_small|--step 0.0001 ${kms}"
    "step_above_a_day|--step 86401 ${kms}"
    "step_with_unit|--step 30s ${kms}"
    "step_hex|--step 0x10 ${kms}"
    "start_month_13|--start 2022-13-01T00:00:00 ${kms}"
    "start_february_30|--start 2022-02-30T00:00:00 ${kms}"
    "start_hour_24|--start 2022-06-08T24:00:00 ${kms}"
    "start_june_31|--start 2022-06-31 ${kms}"
    "start_word|--start yesterday ${kms}"
    "start_before_1980|--start 1979-12-31T00:00:00 ${kms}"
    "stop_after_2099|--stop 2100-01-01T00:00:00 ${kms}"
    "stop_trailing_garbage|--stop 2022-06-08T10:00:00x ${kms}"
    "start_after_stop|--start 2022-06-08T11:00:00 --stop 2022-06-08T10:00:00 ${kms}"
    "too_many_epochs|--start 2000-01-01T00:00:00 --stop 2099-01-01T00:00:00 --step 1 ${kms}"
    "empty_systems|--systems <empty> ${kms}"
    "empty_step|--step <empty> ${kms}"
    "empty_start|--start <empty> ${kms}"
    "empty_output|-o <empty> ${kms}|empty_o"
    "empty_time_scale|--time-scale <empty> ${kms}"
    "empty_utc_offset|--utc-offset <empty> ${kms}"
    "stdin_twice|- ${kms} -"
    "threads_zero|--threads 0 ${kms}|threads_0"
    "threads_too_many|--threads 1025 ${kms}|threads_1025"
    "threads_fraction|--threads 2.5 ${kms}"
    "threads_negative|--threads -3 ${kms}"
    "empty_threads|--threads <empty> ${kms}")

# Input files that cannot be read: status 2, nothing on stdout, "nav2sp3: name: reason".
# name|files (space-separated)
cli_table(nav2sp3.unreadable_ PROGRAM nav2sp3 BEFORE ${hour} STDERR_PREFIX nav2sp3/unreadable_
  ROWS
    "missing|nav2sp3/no-such-file.rnx"
    "directory|nav2sp3"
    "empty|nav2sp3/empty.rnx"
    "binary|nav2sp3/binary.rnx"
    "gzip_corrupt|nav2sp3/corrupt.rnx.gz"
    "good_then_missing|${kms} nav2sp3/no-such-file.rnx"
    "empty_name|<empty>")

# A gzip file cut short: the records before the cut, with warnings that say where.
cli_case(nav2sp3.gzip_truncated PROGRAM nav2sp3 ARGS ${hour} nav2sp3/truncated.rnx.gz
  STDOUT nav2sp3/gzip_truncated.out STDERR nav2sp3/gzip_truncated.err)

# Nothing to write: status 1, nothing on stdout; an output file that cannot be made.
cli_case(nav2sp3.no_satellite PROGRAM nav2sp3
  ARGS --start 2023-01-01T00:00:00 --stop 2023-01-01T01:00:00 ${kms}
  STATUS 1 STDOUT EMPTY STDERR nav2sp3/no_satellite.err)
cli_case(nav2sp3.output_in_missing_directory PROGRAM nav2sp3
  ARGS ${hour} -o nav2sp3/no-such-dir/out.sp3 ${kms}
  STATUS 1 STDOUT EMPTY STDERR nav2sp3/output_missing_dir.err)
cli_case(nav2sp3.output_onto_directory PROGRAM nav2sp3 ARGS ${hour} -o nav2sp3 ${kms}
  STATUS 1 STDOUT EMPTY STDERR nav2sp3/output_onto_dir.err)

# A system asked for that the files do not hold: a warning, the others written; only such a
# system: nothing to write.
cli_case(nav2sp3.absent_system PROGRAM nav2sp3
  ARGS --systems GI --start 2022-06-08T10:00:00 --stop 2022-06-08T10:15:00 --step 900 ${kms}
  STDERR nav2sp3/absent_system.err)
cli_case(nav2sp3.only_absent_system PROGRAM nav2sp3
  ARGS --systems I --start 2022-06-08T10:00:00 --stop 2022-06-08T10:15:00 ${kms}
  STATUS 1 STDOUT EMPTY STDERR nav2sp3/only_absent_system.err)

# Out of memory (the merged day needs about 30 MB, the program starts in 8): a message and
# status 2, not an abort.
cli_case(nav2sp3.out_of_memory PROGRAM nav2sp3
  ARGS ../data/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz MEMORY_KIB 12000
  STATUS 2 STDOUT EMPTY STDERR nav2sp3/out_of_memory.err)

# Satellites left out: absent from the header when out for the whole span, missing where an
# outage covers an epoch (G08 until 12:00), and said on standard error.
cli_case(nav2sp3.exclude_outages PROGRAM nav2sp3
  ARGS --start 2010-07-01T11:50 --stop 2010-07-01T12:00 --step 600 --exclude G03,G11
    --outages skyplan/outages.csv ../data/brdc1820.10n
  STDOUT nav2sp3/exclude_outages.sp3 STDERR nav2sp3/exclude_outages.err)

# An almanac used weeks from its toa is warned of, with the error to expect.
cli_case(nav2sp3.almanac_age_warned PROGRAM nav2sp3
  ARGS --start 2016-03-27 --stop 2016-03-27T00:15 ../data/gnss/almanac/yuma-2016-03-02.txt
  STDERR nav2sp3/almanac_age.err)

# An almanac with weeks modulo 1024 asks for --start; a day without data names its first and
# last epochs.
cli_case(nav2sp3.almanac_undated PROGRAM nav2sp3
  ARGS ../data/gnss/almanac/yuma-2016-03-02.txt
  STATUS 2 STDOUT EMPTY STDERR nav2sp3/almanac_undated.err)
cli_case(nav2sp3.no_data_day PROGRAM nav2sp3 ARGS --start 2022-06-09 ${kms}
  STATUS 1 STDOUT EMPTY STDERR nav2sp3/no_data_day.err)
