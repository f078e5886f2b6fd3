# obsqc end to end: exit status, stdout and stderr byte for byte (expected files in obsqc/).
set(day ../data/obsqc/NYA100NOR_S_20241240000_03H_30S_MO.rnx.gz)
set(orbits --orbits ../data/obsqc/NYA100NOR_S_20241240000_01D_GN.rnx.gz
  ../data/obsqc/NYA100NOR_S_20241240000_01D_EN.rnx.gz)
set(obs ../data/gnss/obs)

cli_case(obsqc.help PROGRAM obsqc ARGS --help STDOUT obsqc/help.out STDERR EMPTY)
cli_case(obsqc.version PROGRAM obsqc ARGS --version STDOUT obsqc/version.out STDERR EMPTY)

# The reports of three hours of a station's day against its navigation files.
cli_case(obsqc.summary PROGRAM obsqc ARGS ${day} ${orbits}
  STDOUT obsqc/summary.out STDERR EMPTY)
cli_case(obsqc.satellites_json PROGRAM obsqc ARGS ${day} --systems GE --format json
  --report satellites ${orbits} STDOUT obsqc/satellites.jsonl STDERR EMPTY)
cli_case(obsqc.signals PROGRAM obsqc ARGS ${day} --systems E --report signals ${orbits}
  STDOUT obsqc/signals.out STDERR EMPTY)
cli_case(obsqc.passes_utc PROGRAM obsqc ARGS ${day} --systems G --time-scale utc --report passes
  ${orbits} STDOUT obsqc/passes_utc.out STDERR EMPTY)
# A part of the day, a horizon mask that hides the south and a mask of 5 degrees.
cli_case(obsqc.span_horizon PROGRAM obsqc ARGS ${day} --start 2024-05-03T01:00
  --stop 2024-05-03T02:00 --mask 5 --horizon obsqc/south_wall.txt --systems GE ${orbits}
  STDOUT obsqc/span_horizon.out STDERR EMPTY)
# Without orbits nothing is expected: what was tracked, and a warning.
cli_case(obsqc.no_orbits PROGRAM obsqc ARGS ${obs}/AJAC3550.21O
  STDOUT obsqc/no_orbits.out STDERR obsqc/no_orbits.err)

# The plain text of compact and compressed inputs, byte for byte the file they were made from.
cli_case(obsqc.to_rinex_crx3 PROGRAM obsqc ARGS --to-rinex ${obs}/ACOR00ESP_R_20213550000_01D_30S_MO.crx
  STDOUT ${obs}/ACOR00ESP_R_20213550000_01D_30S_MO.rnx STDERR EMPTY)
cli_case(obsqc.to_rinex_crx1_compress PROGRAM obsqc ARGS --to-rinex ${obs}/AJAC3550.21D.Z
  STDOUT ${obs}/AJAC3550.21O STDERR EMPTY)
cli_case(obsqc.to_rinex_full PROGRAM obsqc ARGS --to-rinex ${obs}/AJAC3550.21O
  STDOUT FULL STATUS 1)

# Usage errors: one line naming what is wrong, status 2, nothing on stdout.
# name|arguments (space-separated)
cli_table(obsqc. PROGRAM obsqc STDERR_PREFIX obsqc/
  ROWS
    "no_file|--orbits ../data/obsqc/NYA100NOR_S_20241240000_01D_GN.rnx.gz"
    "file_missing|nosuch.rnx"
    "not_rinex|obsqc/south_wall.txt"
    "report_unknown|${day} --report hourly"
    "format_unknown|${day} --format xml"
    "horizon_step_zero|${day} --horizon-step 0"
    "mask_bad|${day} --mask high"
    "to_rinex_two_files|--to-rinex ${obs}/AJAC3550.21O ${obs}/DUTH0630.22O"
    "to_rinex_and_report|--to-rinex --report passes ${obs}/AJAC3550.21O"
    "two_outputs_one_file|${day} --html x.html --skyplot ./x.html"
    "span_outside|${day} --start 2024-05-04"
  "step_between_epochs|${day} --step 45"
    "write_horizon_no_orbits|${obs}/AJAC3550.21O --write-horizon never.txt")
# Satellites left out are neither expected nor reported.
cli_case(obsqc.exclude PROGRAM obsqc ARGS ${day} --systems GE --exclude E02,G05 --report satellites
  ${orbits} STDOUT obsqc/exclude.out STDERR EMPTY)
