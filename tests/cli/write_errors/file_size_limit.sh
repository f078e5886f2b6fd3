#!/usr/bin/env bash
# A file size limit (ulimit -f) reached while an output file is written: the run must say so,
# naming the file, end with status 1 and leave the file as it was and no temporary file.
# Fault guarded: SIGXFSZ killed skyplan and left out.csv.tmp<pid>-0 beside out.csv.
#
#   file_size_limit.sh SKYPLAN NAV2SP3 NAV_FILE
set -u
skyplan=$1 nav2sp3=$2 nav=$3
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
fail=0
mkdir "$tmp/out"
# name, the file written, the expected last line of stderr, the command
check() {
  local name=$1 file=$2 want=$3
  shift 3
  printf 'old\n' >"$file"
  (
    ulimit -f 20 # KiB: far below the outputs (about 100 KiB and more)
    exec "$@"
  ) >"$tmp/stdout" 2>"$tmp/stderr"
  local rc=$?
  [ "$rc" = 1 ] || { echo "$name: exit status $rc, expected 1"; fail=1; }
  [ "$(tail -n 1 "$tmp/stderr")" = "$want" ] ||
    { echo "$name: stderr does not end with '$want':"; cat "$tmp/stderr"; fail=1; }
  [ "$(cat "$file")" = old ] || { echo "$name: $file was changed"; fail=1; }
  local left
  left=$(ls -A "$tmp/out" | grep -vxF "$(basename "$file")")
  [ -z "$left" ] || { echo "$name: left behind: $left"; fail=1; }
  rm -f "$file"
}
check skyplan "$tmp/out/day.csv" "skyplan: $tmp/out/day.csv: cannot write: File too large" \
  "$skyplan" --site 35,139,50 -o "$tmp/out/day.csv" "$nav"
check skyplan_chart "$tmp/out/sky.svg" "skyplan: $tmp/out/sky.svg: cannot write: File too large" \
  "$skyplan" --site 35,139,50 --report summary --skyplot "$tmp/out/sky.svg" "$nav"
check nav2sp3 "$tmp/out/day.sp3" "nav2sp3: cannot write $tmp/out/day.sp3: File too large" \
  "$nav2sp3" -o "$tmp/out/day.sp3" "$nav"
exit $fail
