# Golden runs of geo2ecf and ecf2geo (expected files in filters/).
foreach(prog geo2ecf ecf2geo)
  # Any argument prints the help text and reads nothing, even with input waiting.
  cli_case(${prog}.help_one_arg PROGRAM ${prog} ARGS x
    STDOUT filters/${prog}_help.out STDERR EMPTY)
  cli_case(${prog}.help_several_args PROGRAM ${prog} ARGS a b c STDIN filters/${prog}_table.in
    STDOUT filters/${prog}_help.out STDERR EMPTY)
  cli_case(${prog}.help_file_arg PROGRAM ${prog} ARGS filters/${prog}_table.in
    STDIN filters/${prog}_table.in STDOUT filters/${prog}_help.out STDERR EMPTY)

  cli_case(${prog}.empty_input PROGRAM ${prog} STDOUT EMPTY STDERR EMPTY)
  cli_case(${prog}.table PROGRAM ${prog} STDIN filters/${prog}_table.in
    STDOUT filters/${prog}_table.out STDERR EMPTY)
  cli_case(${prog}.crlf PROGRAM ${prog} STDIN filters/${prog}_table_crlf.in
    STDOUT filters/${prog}_table.out STDERR EMPTY)
  cli_case(${prog}.no_final_newline PROGRAM ${prog} STDIN filters/${prog}_no_newline.in
    STDOUT filters/${prog}_no_newline.out STDERR EMPTY)
  # A 300-character line is converted in two pieces: 255 characters, then the other 45.
  cli_case(${prog}.long_line PROGRAM ${prog} STDIN filters/${prog}_long.in
    STDOUT filters/${prog}_long.out STDERR EMPTY)
  cli_case(${prog}.quotes PROGRAM ${prog} STDIN filters/${prog}_quotes.in
    STDOUT filters/${prog}_quotes.out STDERR EMPTY)
endforeach()

# Points on the polar axis: latitude +-90, height measured from the pole.
cli_case(ecf2geo.poles PROGRAM ecf2geo STDIN filters/ecf2geo_poles.in
  STDOUT filters/ecf2geo_poles.out STDERR EMPTY)
# The output of geo2ecf's table fed back in.
cli_case(ecf2geo.from_geo2ecf PROGRAM ecf2geo STDIN filters/geo2ecf_table.out
  STDOUT filters/ecf2geo_from_geo2ecf.out STDERR EMPTY)
