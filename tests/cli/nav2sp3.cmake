# nav2sp3 end to end: exit status, stdout and stderr byte for byte (expected files in nav2sp3/).
set(kms ../data/gnss/KMS300DNK_R_20221591000_01H_MN.rnx.gz)
set(hour --systems GE --start 2022-06-08T10:00:00 --stop 2022-06-08T11:00:00 --step 900)

cli_case(nav2sp3.help 0 - nav2sp3/help.out EMPTY nav2sp3 --help)
cli_case(nav2sp3.help_short 0 - nav2sp3/help.out EMPTY nav2sp3 -h ${kms})
cli_case(nav2sp3.version 0 - nav2sp3/version.out EMPTY nav2sp3 --version)

# One hour of a RINEX 4 station file, GPS and Galileo every 15 minutes: from the file and
# from standard input (gzip recognised by its bytes there too).
cli_case(nav2sp3.kms_hour 0 - nav2sp3/kms_hour.out EMPTY nav2sp3 ${hour} ${kms})
cli_case(nav2sp3.kms_hour_stdin 0 ${kms} nav2sp3/kms_hour_stdin.out EMPTY nav2sp3 ${hour} -)

# Usage errors: status 2, nothing on stdout, one line on stderr, before any file is read.
# name|expected stderr|arguments (","-separated)
set(usage_cases
  "no_arguments|no_file"
  "no_file|no_file|--step,60"
  "unknown_option|unknown_option|--frobnicate,${kms}"
  "option_without_value|step_missing|${kms},--step"
  "systems_letter|systems_letter|--systems,GX,${kms}"
  "systems_lowercase|systems_lowercase|--systems,g,${kms}"
  "step_zero|step_0|--step,0,${kms}"
  "step_negative|step_negative|--step,-5,${kms}"
  "step_nan|step_nan|--step,nan,${kms}"
  "step_inf|step_inf|--step,inf,${kms}"
  "step_subnormal|step_subnormal|--step,1e-320,${kms}"
  "step_too_small|step_too_small|--step,0.0001,${kms}"
  "step_above_a_day|step_above_a_day|--step,86401,${kms}"
  "step_with_unit|step_with_unit|--step,30s,${kms}"
  "step_hex|step_hex|--step,0x10,${kms}"
  "start_month_13|start_month_13|--start,2022-13-01T00:00:00,${kms}"
  "start_february_30|start_february_30|--start,2022-02-30T00:00:00,${kms}"
  "start_hour_24|start_hour_24|--start,2022-06-08T24:00:00,${kms}"
  "start_date_only|start_date_only|--start,2022-06-08,${kms}"
  "start_word|start_word|--start,yesterday,${kms}"
  "start_before_1980|start_before_1980|--start,1979-12-31T00:00:00,${kms}"
  "stop_after_2099|stop_after_2099|--stop,2100-01-01T00:00:00,${kms}"
  "stop_trailing_garbage|stop_trailing_garbage|--stop,2022-06-08T10:00:00x,${kms}"
  "start_after_stop|start_after_stop|--start,2022-06-08T11:00:00,--stop,2022-06-08T10:00:00,${kms}"
  "too_many_epochs|too_many_epochs|--start,2000-01-01T00:00:00,--stop,2099-01-01T00:00:00,--step,1,${kms}")
foreach(c IN LISTS usage_cases)
  string(REPLACE "," ";" c "${c}")
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 name)
  list(GET fields 1 err)
  set(args "")
  list(LENGTH fields n)
  if(n GREATER 2)
    list(SUBLIST fields 2 -1 args)
  endif()
  cli_case(nav2sp3.usage_${name} 2 - EMPTY nav2sp3/${err}.err nav2sp3 ${args})
endforeach()
# Empty arguments need add_test itself: a function's ARGN drops them.
foreach(opt --systems --step --start -o)
  string(REPLACE "-" "" n ${opt})
  add_test(NAME cli.nav2sp3.usage_empty_${n}
    COMMAND bash ${cli_dir}/check.sh 2 - EMPTY nav2sp3/empty_${n}.err
      -- $<TARGET_FILE:nav2sp3> ${opt} "" ${kms}
    WORKING_DIRECTORY ${cli_dir})
endforeach()

# Input files that cannot be read: status 2, nothing on stdout, "nav2sp3: name: reason".
# name|files (","-separated)
set(unreadable_cases
  "missing|nav2sp3/no-such-file.rnx"
  "directory|nav2sp3"
  "empty|nav2sp3/empty.rnx"
  "binary|nav2sp3/binary.rnx"
  "gzip_corrupt|nav2sp3/corrupt.rnx.gz"
  "good_then_missing|${kms},nav2sp3/no-such-file.rnx")
foreach(c IN LISTS unreadable_cases)
  string(REPLACE "," ";" c "${c}")
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 name)
  list(SUBLIST fields 1 -1 files)
  cli_case(nav2sp3.unreadable_${name} 2 - EMPTY nav2sp3/unreadable_${name}.err nav2sp3 ${hour} ${files})
endforeach()
add_test(NAME cli.nav2sp3.unreadable_empty_name
  COMMAND bash ${cli_dir}/check.sh 2 - EMPTY nav2sp3/unreadable_empty_name.err
    -- $<TARGET_FILE:nav2sp3> ${hour} ""
  WORKING_DIRECTORY ${cli_dir})

# A gzip file cut short: the records before the cut, with warnings that say where.
cli_case(nav2sp3.gzip_truncated 0 - nav2sp3/gzip_truncated.out nav2sp3/gzip_truncated.err
  nav2sp3 ${hour} nav2sp3/truncated.rnx.gz)

# Nothing to write: status 1, nothing on stdout; an output file that cannot be made.
cli_case(nav2sp3.no_satellite 1 - EMPTY nav2sp3/no_satellite.err
  nav2sp3 --start 2023-01-01T00:00:00 --stop 2023-01-01T01:00:00 ${kms})
cli_case(nav2sp3.output_in_missing_directory 1 - EMPTY nav2sp3/output_missing_dir.err
  nav2sp3 ${hour} -o nav2sp3/no-such-dir/out.sp3 ${kms})
cli_case(nav2sp3.output_onto_directory 1 - EMPTY nav2sp3/output_onto_dir.err
  nav2sp3 ${hour} -o nav2sp3 ${kms})
