# skyplan end to end: exit status, stdout and stderr byte for byte (expected files in skyplan/).
set(gps2 ../data/brdc1820.10n)
set(mixed ../data/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz)
set(tokyo --site 35,139,50)

cli_case(skyplan.help PROGRAM skyplan ARGS --help STDOUT skyplan/help.out STDERR EMPTY)
cli_case(skyplan.version PROGRAM skyplan ARGS --version STDOUT skyplan/version.out STDERR EMPTY)

# Reports: a RINEX 2 GPS hour, a mixed file's hour as JSON Lines, one epoch's satellites.
cli_case(skyplan.epochs_rinex2 PROGRAM skyplan
  ARGS ${tokyo} --start 1590:345600 --stop 1590:349200 --step 300 ${gps2}
  STDOUT skyplan/epochs_rinex2.out STDERR skyplan/brdc1820_g01_copy.err)
cli_case(skyplan.epochs_mixed_json PROGRAM skyplan
  ARGS ${tokyo} --start 2023-01-01T00:00:00 --stop 2023-01-01T01:00:00 --step 600
    --format json ${mixed}
  STDOUT skyplan/epochs_mixed.jsonl STDERR EMPTY)
# The same instant written three ways: GPS, UTC (18 s behind) and week:seconds.
foreach(t 2023-01-01T12:00:00 2023-01-01T11:59:42Z 2243:43200)
  cli_case(skyplan.satellites_${t} PROGRAM skyplan
    ARGS ${tokyo} --systems EC --start ${t} --stop ${t} --report satellites ${mixed}
    STDOUT skyplan/satellites.out STDERR EMPTY)
endforeach()
# A horizon that hides the north-east, and the unhealthy records taken too. brdc1820.10n holds
# a G01 record copied from G23, left out with a warning.
cli_case(skyplan.horizon_summary PROGRAM skyplan
  ARGS ${tokyo} --horizon skyplan/hills.txt --mask 5 --step 300 --report summary ${mixed}
  STDOUT skyplan/horizon_summary.out STDERR skyplan/mixed_gaps_300.err)
cli_case(skyplan.all_health_summary PROGRAM skyplan
  ARGS ${tokyo} --all-health --systems G --step 300 --report summary ${gps2}
  STDOUT skyplan/all_health_summary.out STDERR skyplan/brdc1820_g01_copy.err)
# The day after the file: only records carried past their windows give orbits there.
cli_case(skyplan.predict_next_day PROGRAM skyplan
  ARGS ${tokyo} --systems G --start 2010-07-02T12:00:00 --stop 2010-07-02T12:00:00
    --report satellites --predict ${gps2}
  STDOUT skyplan/predict_next_day.out STDERR skyplan/predict_next_day.err)
# Many sites: one summary line each, in the file's order, the same for any number of threads
# (295 epochs: more than one block of positions). Satellites of the merged day without an
# orbit at some epochs are counted and warned of once.
foreach(j 1 3 8)
  cli_case(skyplan.sites_threads_${j} PROGRAM skyplan
    ARGS --sites skyplan/sites.csv --threads ${j} --step 300 ${mixed}
    STDOUT skyplan/sites.out STDERR skyplan/mixed_gaps_300.err)
endforeach()
cli_case(skyplan.sites_json PROGRAM skyplan
  ARGS --sites skyplan/sites.csv --step 900 --systems GE --format json ${mixed}
  STDOUT skyplan/sites.jsonl STDERR skyplan/sites_json.err)

# Usage errors: one line naming what is wrong, status 2, nothing on stdout.
# name|arguments before the navigation file (space-separated), after the site
cli_table(skyplan. PROGRAM skyplan BEFORE ${tokyo} AFTER ${gps2} STDERR_PREFIX skyplan/
  ROWS
    "unknown_option|--colour red"
    "step_not_a_number|--step abc"
    "step_zero|--step 0"
    "mask_out_of_range|--mask 91"
    "threads_fraction|--threads 2.5"
    "start_bad_time|--start 2023-01-01T25:00"
    "stop_bad_week_seconds|--stop 2243:604800"
    "systems_unknown|--systems GX"
    "systems_twice|--systems GEG"
    "report_unknown|--report hourly"
    "format_unknown|--format xml"
    "site_and_sites|--sites skyplan/sites.csv"
    "horizon_bad_line|--horizon skyplan/bad_horizon.txt"
    "horizon_missing|--horizon nosuch.txt"
    "horizon_no_points|--horizon skyplan/comments_only.txt"
    "horizon_folder|--horizon skyplan"
    "horizon_empty_file|--horizon skyplan/empty.rnx"
    # Satellites left out: unknown names and malformed outages lines, with file:line.
    "exclude_unknown|--exclude G03,R"
    "outages_missing|--outages nosuch.csv"
    "outages_short_line|--outages skyplan/outages_short_line.csv"
    "outages_backwards|--outages skyplan/outages_backwards.csv"
    "outages_bad_sat|--outages skyplan/outages_bad_sat.csv"
    # Spans with no epochs or too many, times that do not exist.
    "start_after_stop|--start 1590:349200 --stop 1590:345600"
    "start_after_the_files|--start 2010-07-03T10:00"
    "too_many_epochs|--step 0.001"
    "no_leap_second|--start 2023-01-01T00:00:60Z"
    "before_gps_time|--start 1979-12-31")
# name|arguments (space-separated), no site added
cli_table(skyplan. PROGRAM skyplan STDERR_PREFIX skyplan/
  ROWS
    "site_out_of_range|--site 95,0,0 ${gps2}"
    "no_site|${gps2}"
    "no_navfile|--site 35,139,50"
    "sites_bad_line|--sites skyplan/bad_sites.csv ${gps2}"
    "sites_missing|--sites nosuch.csv ${gps2}"
    "sites_none|--sites skyplan/comments_only.txt ${gps2}"
    "sites_report_epochs|--sites skyplan/sites.csv --report epochs ${gps2}"
    "sites_skyplot|--sites skyplan/sites.csv --skyplot sky.svg ${gps2}"
    # Navigation files that cannot be used: the reader's own message.
    "navfile_missing|--site 35,139,50 nosuch.rnx"
    "navfile_empty|--site 35,139,50 skyplan/empty.rnx"
    "navfile_folder|--site 35,139,50 skyplan")

# Satellites left out for the whole run and over spans (an outage ends before 12:00, so G08
# is back then); each is said once on standard error, with where it was given and why.
cli_case(skyplan.exclude_outages PROGRAM skyplan
  ARGS ${tokyo} --start 2010-07-01T11:50 --stop 2010-07-01T12:00 --step 600 --report satellites
    --exclude G03,G11 --outages skyplan/outages.csv ${gps2}
  STDOUT skyplan/exclude_outages.out STDERR skyplan/exclude_outages.err)
cli_case(skyplan.merge_exclude PROGRAM skyplan ARGS --merge --exclude G03 x
  STATUS 2 STDOUT EMPTY STDERR skyplan/merge_exclude.err)

# Nothing to write or an output that cannot be written: status 1.
cli_case(skyplan.skyplot_no_folder PROGRAM skyplan ARGS ${tokyo} --skyplot nosuch/sky.svg ${gps2}
  STATUS 1 STDOUT EMPTY STDERR skyplan/skyplot_no_folder.err)
cli_case(skyplan.system_absent PROGRAM skyplan ARGS ${tokyo} --systems J ${gps2}
  STATUS 1 STDOUT EMPTY STDERR skyplan/system_absent.err)
# The same file twice, or a file whose records are all in an earlier one: merged.
cli_case(skyplan.same_file_twice PROGRAM skyplan
  ARGS ${tokyo} --start 1590:345600 --stop 1590:349200 --step 300 ${gps2} ${gps2}
  STDOUT skyplan/epochs_rinex2.out STDERR skyplan/brdc1820_g01_copy.err)
# A stop relative to the start: the hour from 345600 (it counted from the system clock, a span
# of years).
cli_case(skyplan.stop_from_start PROGRAM skyplan
  ARGS ${tokyo} --start 1590:345600 --stop +1h --step 300 ${gps2}
  STDOUT skyplan/epochs_rinex2.out STDERR skyplan/brdc1820_g01_copy.err)
# A step below a second: times printed to the step's precision.
cli_case(skyplan.half_second_step PROGRAM skyplan
  ARGS ${tokyo} --start 1590:345600 --stop 1590:345601.5 --step 0.5 ${gps2}
  STDOUT skyplan/half_second_step.out STDERR skyplan/brdc1820_g01_copy.err)
# Files of days years apart: the span they give is warned of, not computed without a word.
cli_case(skyplan.span_of_years PROGRAM skyplan
  ARGS ${tokyo} --step 86400 --report summary ${gps2} ../data/gnss/almanac/almanac1.dat
  STDOUT skyplan/span_of_years.out STDERR skyplan/span_of_years.err)
# Usable windows under thresholds asked for, on GPS time and as local time in JSON Lines.
cli_case(skyplan.windows PROGRAM skyplan
  ARGS ${tokyo} --report windows --min-sats 9 --max-pdop 2.5 --step 300 ${gps2}
  STDOUT skyplan/windows.out STDERR skyplan/brdc1820_g01_copy.err)
# None at all: the header, and a line on standard error that the site is never usable.
cli_case(skyplan.windows_none PROGRAM skyplan
  ARGS ${tokyo} --report windows --min-sats 40 --step 900 ${gps2}
  STDOUT skyplan/windows_none.out STDERR skyplan/windows_none.err)
cli_case(skyplan.windows_local_json PROGRAM skyplan
  ARGS ${tokyo} --report windows --min-sats 9 --max-pdop 2.5 --step 300 --format json
    --utc-offset +09:00 ${gps2}
  STDOUT skyplan/windows_local.jsonl STDERR skyplan/brdc1820_g01_copy.err)

# Out of memory (the merged day needs about 30 MB, the program starts in 8): a message and
# status 2, not an abort.
cli_case(skyplan.out_of_memory PROGRAM skyplan ARGS ${tokyo} ${mixed} MEMORY_KIB 12000
  STATUS 2 STDOUT EMPTY STDERR skyplan/out_of_memory.err)
# Many sites under thresholds of their own: the names and the counts follow them.
cli_case(skyplan.sites_thresholds PROGRAM skyplan
  ARGS --sites skyplan/sites.csv --step 900 --min-sats 40 --max-pdop 1.1 ${mixed}
  STDOUT skyplan/sites_thresholds.out STDERR skyplan/mixed_gaps_900.err)
# SBAS satellites when asked for, in their own column.
cli_case(skyplan.sbas_satellites PROGRAM skyplan
  ARGS ${tokyo} --systems S --start 2023-01-01T12:00 --stop 2023-01-01T12:00 --report satellites
    ${mixed}
  STDOUT skyplan/sbas_satellites.out STDERR skyplan/sbas_satellites.err)

# An almanac used weeks from its toa is warned of with the error to expect; two days from it,
# not.
set(yuma_2016 ../data/gnss/almanac/yuma-2016-03-02.txt)
cli_case(skyplan.almanac_age_warned PROGRAM skyplan
  ARGS --site 0,0,0 --start 2016-03-27 --stop 2016-03-27T01:00 --step 1800 --systems G ${yuma_2016}
  STDERR skyplan/almanac_age.err)
cli_case(skyplan.almanac_fresh PROGRAM skyplan
  ARGS --site 0,0,0 --start 2016-03-04 --stop 2016-03-04T01:00 --step 1800 --systems G ${yuma_2016}
  STDERR EMPTY)

# Local time by a zone's rules (the zones copied into tests/data/zoneinfo): epochs across the
# autumn change show 02:00 and 02:30 twice, each with its offset; a time the clocks show
# twice, and a zone the database does not have, are usage errors.
set(zones TZDIR=../data/zoneinfo)
set(galileo_almanac ../data/gnss/almanac/galileo-2024-10-15.xml)
cli_case(skyplan.zone_autumn_change PROGRAM skyplan ENV ${zones}
  ARGS --site 47,8,500 --utc-offset Europe/Zurich --start 2024-10-27T01:00 --stop 2024-10-27T04:00
    --step 1800 --systems E ${galileo_almanac}
  STDOUT skyplan/zone_autumn_change.out STDERR skyplan/zone_autumn_change.err)
cli_case(skyplan.zone_time_shown_twice PROGRAM skyplan ENV ${zones} STATUS 2
  ARGS --site 47,8,500 --utc-offset Europe/Zurich --start 2024-10-27T02:30 ${galileo_almanac}
  STDOUT EMPTY STDERR skyplan/zone_time_shown_twice.err)
cli_case(skyplan.zone_unknown PROGRAM skyplan ENV ${zones} STATUS 2
  ARGS --site 47,8,500 --utc-offset Mars/Olympus ${galileo_almanac}
  STDOUT EMPTY STDERR skyplan/zone_unknown.err)
cli_case(skyplan.zone_name_not_a_path PROGRAM skyplan ENV ${zones} STATUS 2
  ARGS --site 47,8,500 --utc-offset ../../../etc/passwd ${galileo_almanac}
  STDOUT EMPTY STDERR skyplan/zone_name_not_a_path.err)

# A grid whose report passes 1 GB (26 million cells, some 3 GB of CSV) is warned of before any
# work: here the run then finds no satellite of the system asked for.
cli_case(skyplan.grid_size_warned PROGRAM skyplan ARGS --grid 0.05 --systems J ${gps2}
  STATUS 1 STDOUT EMPTY STDERR skyplan/grid_size_warned.err)

# Inputs without end or of gigabytes (/dev/zero, a sparse file, a gzip bomb) as pieces, sites
# and orbit files, under a small memory limit: refused at once (they filled the memory).
if(NOT ELVKIT_SANITIZE)
  add_test(NAME cli.skyplan.huge_inputs
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/skyplan/huge_inputs.sh $<TARGET_FILE:skyplan>
      $<TARGET_FILE:nav2sp3> ${CMAKE_CURRENT_LIST_DIR}/../data/brdc1820.10n)
  set_tests_properties(cli.skyplan.huge_inputs PROPERTIES TIMEOUT 120)
endif()

# Words that say what to do: a site name given twice is warned of; an almanac with weeks
# modulo 1024 asks for --start; the epoch limit names the span as given (a date's end, not
# the half step before it).
cli_case(skyplan.sites_same_name PROGRAM skyplan
  ARGS --sites skyplan/sites_same_name.csv --step 43200 --systems G ${gps2}
  STDERR skyplan/sites_same_name.err)
cli_case(skyplan.almanac_undated PROGRAM skyplan
  ARGS ${tokyo} ../data/gnss/almanac/yuma-2016-03-02.txt
  STATUS 2 STDOUT EMPTY STDERR skyplan/almanac_undated.err)
cli_case(skyplan.too_many_epochs_days PROGRAM skyplan
  ARGS ${tokyo} --start 2010-07-01 --stop 2010-12-31 --step 1 ${gps2}
  STATUS 2 STDOUT EMPTY STDERR skyplan/too_many_epochs_days.err)
