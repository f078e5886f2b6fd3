# Golden runs of geo2ecf and ecf2geo.
foreach(prog geo2ecf ecf2geo)
  # Any argument prints the help text and reads nothing, even with input waiting.
  cli_case(${prog}.help_one_arg 0 - filters/${prog}_help.out EMPTY ${prog} x)
  cli_case(${prog}.help_several_args 0 filters/${prog}_table.in filters/${prog}_help.out EMPTY
           ${prog} a b c)
  cli_case(${prog}.help_file_arg 0 filters/${prog}_table.in filters/${prog}_help.out EMPTY
           ${prog} filters/${prog}_table.in)

  cli_case(${prog}.empty_input 0 - EMPTY EMPTY ${prog})
  cli_case(${prog}.table 0 filters/${prog}_table.in filters/${prog}_table.out EMPTY ${prog})
  cli_case(${prog}.crlf 0 filters/${prog}_table_crlf.in filters/${prog}_table.out EMPTY ${prog})
  cli_case(${prog}.no_final_newline 0 filters/${prog}_no_newline.in filters/${prog}_no_newline.out
           EMPTY ${prog})
  # A 300-character line is converted in two pieces: 255 characters, then the other 45.
  cli_case(${prog}.long_line 0 filters/${prog}_long.in filters/${prog}_long.out EMPTY ${prog})
  cli_case(${prog}.quotes 0 filters/${prog}_quotes.in filters/${prog}_quotes.out EMPTY ${prog})
endforeach()

# Points on the polar axis: latitude +-90, height measured from the pole.
cli_case(ecf2geo.poles 0 filters/ecf2geo_poles.in filters/ecf2geo_poles.out EMPTY ecf2geo)
# The output of geo2ecf's table fed back in.
cli_case(ecf2geo.from_geo2ecf 0 filters/geo2ecf_table.out filters/ecf2geo_from_geo2ecf.out EMPTY
         ecf2geo)
