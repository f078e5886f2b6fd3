# skyplan end to end: exit status, stdout and stderr byte for byte (expected files in skyplan/).
set(gps2 ../data/brdc1820.10n)
set(mixed ../data/gnss/BRDC00IGS_R_20230010000_01D_MN.rnx.gz)
set(tokyo --site 35,139,50)

cli_case(skyplan.help 0 - skyplan/help.out EMPTY skyplan --help)
cli_case(skyplan.version 0 - skyplan/version.out EMPTY skyplan --version)

# Reports: a RINEX 2 GPS hour, a mixed file's hour as JSON Lines, one epoch's satellites.
cli_case(skyplan.epochs_rinex2 0 - skyplan/epochs_rinex2.out EMPTY
  skyplan ${tokyo} --start 1590:345600 --stop 1590:349200 --step 300 ${gps2})
cli_case(skyplan.epochs_mixed_json 0 - skyplan/epochs_mixed.jsonl EMPTY
  skyplan ${tokyo} --start 2023-01-01T00:00:00 --stop 2023-01-01T01:00:00 --step 600
  --format json ${mixed})
# The same instant written three ways: GPS, UTC (18 s behind) and week:seconds.
foreach(t 2023-01-01T12:00:00 2023-01-01T11:59:42Z 2243:43200)
  cli_case(skyplan.satellites_${t} 0 - skyplan/satellites.out EMPTY
    skyplan ${tokyo} --systems EC --start ${t} --stop ${t} --report satellites ${mixed})
endforeach()
# A horizon that hides the north-east, and the unhealthy records taken too.
cli_case(skyplan.horizon_summary 0 - skyplan/horizon_summary.out EMPTY
  skyplan ${tokyo} --horizon skyplan/hills.txt --mask 5 --step 300 --report summary ${mixed})
cli_case(skyplan.all_health_summary 0 - skyplan/all_health_summary.out EMPTY
  skyplan ${tokyo} --all-health --systems G --step 300 --report summary ${gps2})
# Many sites: one summary line each, in the file's order, the same for any number of threads
# (295 epochs: more than one block of positions).
foreach(j 1 3 8)
  cli_case(skyplan.sites_threads_${j} 0 - skyplan/sites.out EMPTY
    skyplan --sites skyplan/sites.csv --threads ${j} --step 300 ${mixed})
endforeach()
cli_case(skyplan.sites_json 0 - skyplan/sites.jsonl EMPTY
  skyplan --sites skyplan/sites.csv --step 900 --systems GE --format json ${mixed})

# Usage errors: one line naming what is wrong, status 2, nothing on stdout.
set(usage_cases
  "unknown_option|--colour red"
  "step_not_a_number|--step abc"
  "step_zero|--step 0"
  "mask_out_of_range|--mask 91"
  "threads_fraction|--threads 2.5"
  "start_bad_time|--start 2023-01-01"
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
  "skyplot_no_folder|--skyplot nosuch/sky.svg")
foreach(c IN LISTS usage_cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 args)
  separate_arguments(args)
  cli_case(skyplan.${name} 2 - EMPTY skyplan/${name}.err skyplan ${tokyo} ${args} ${gps2})
endforeach()
cli_case(skyplan.site_out_of_range 2 - EMPTY skyplan/site_out_of_range.err
  skyplan --site 95,0,0 ${gps2})
cli_case(skyplan.no_site 2 - EMPTY skyplan/no_site.err skyplan ${gps2})
cli_case(skyplan.no_navfile 2 - EMPTY skyplan/no_navfile.err skyplan ${tokyo})
cli_case(skyplan.sites_bad_line 2 - EMPTY skyplan/sites_bad_line.err
  skyplan --sites skyplan/bad_sites.csv ${gps2})
cli_case(skyplan.sites_missing 2 - EMPTY skyplan/sites_missing.err
  skyplan --sites nosuch.csv ${gps2})
cli_case(skyplan.sites_none 2 - EMPTY skyplan/sites_none.err
  skyplan --sites skyplan/comments_only.txt ${gps2})
cli_case(skyplan.sites_report_epochs 2 - EMPTY skyplan/sites_report_epochs.err
  skyplan --sites skyplan/sites.csv --report epochs ${gps2})
cli_case(skyplan.sites_skyplot 2 - EMPTY skyplan/sites_skyplot.err
  skyplan --sites skyplan/sites.csv --skyplot sky.svg ${gps2})
# Navigation files that cannot be used: the reader's own message, status 2, nothing on stdout.
cli_case(skyplan.navfile_missing 2 - EMPTY - skyplan ${tokyo} nosuch.rnx)
cli_case(skyplan.navfile_empty 2 - EMPTY - skyplan ${tokyo} skyplan/empty.rnx)
cli_case(skyplan.navfile_folder 2 - EMPTY - skyplan ${tokyo} skyplan)
