# The example consumer of the multi-GNSS library (examples/gnss_position.cpp): one satellite's
# position and clock from a navigation file, as nav2sp3 writes it for that epoch.
set(kms ../data/gnss/KMS300DNK_R_20221591000_01H_MN.rnx.gz)
cli_case(example.gnss_position PROGRAM example_gnss_position ARGS ${kms} G05 2022-06-08T10:30:00
  STDOUT examples/gnss_position.out STDERR EMPTY)
cli_case(example.gnss_position_no_record PROGRAM example_gnss_position
  ARGS ${kms} G05 2023-06-08T10:30:00 STATUS 1 STDOUT EMPTY STDERR examples/no_record.err)
