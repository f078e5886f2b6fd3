#!/usr/bin/env bash
# The README's split-and-merge commands as they are printed there, run with GNU parallel on
# this machine: a coarse grid over a short span, the remote hosts replaced by this one. Each
# merged result must equal the single run of the same job, every column of every cell.
#
#   readme_split_test.sh README.md SKYPLAN_DIR ORBIT_FILE
#
# Exits 77 (skipped) when GNU parallel is not installed (scripts/install-deps parallel).
set -euo pipefail
readme=$1 bin=$2 orbits=$3

command -v parallel >/dev/null && parallel --version 2>/dev/null | grep -q 'GNU parallel' ||
  { echo "GNU parallel is not installed (scripts/install-deps parallel): skipped"; exit 77; }

fail() {
  echo "readme_split_test: FAILED: $*" >&2
  exit 1
}

# The commands: the shell block after "Beyond one machine" in the README.
block=$(awk '/Beyond one machine/ { seen = 1 }
             seen && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside { print }' "$readme")
[ -n "$block" ] || fail "no shell block after 'Beyond one machine' in $readme"

# What makes the month a small job (each must be found, or the README changed under the test):
# 15-degree cells, six hours of the almanac's span instead of January, its days 14 to 16
# instead of 1 to 31, two jobs on this machine instead of eight on each of two hosts.
subs=(
  "0.25" "15"
  "--start 2023-01-01 --stop 2023-01-31T23:55" "--start 2023-02-14 --stop 2023-02-14T05:55"
  "seq -w 1 31" "seq 14 16"
  "2023-01-{}" "2023-02-{}"
  "nav.rnx.gz" "nav.alm"
  "-S 8/host1,8/host2" "-S 2/:"
)
for ((i = 0; i < ${#subs[@]}; i += 2)); do
  from=${subs[i]} to=${subs[i + 1]}
  [[ $block == *"$from"* ]] || fail "the README's commands no longer hold '$from'"
  block=${block//"$from"/"$to"}
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/skyplan-split.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
cp "$orbits" nav.alm
export PATH="$bin:$PATH"
# GNU parallel's notice about citing it, once per user: not for a test's fresh home.
export HOME=$tmp/home
mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"

# The two examples, split at the second one's comment; each writes month.csv.
by_region=${block%%$'\n'"# Or"*}
by_day="# Or${block#*$'\n'"# Or"}"
[ "$by_region" != "$block" ] || fail "the README's block has no second example ('# Or ...')"

check() {
  local what=$1 single=$2
  local cells
  cells=$(($(wc -l <month.csv) - 1))
  [ "$cells" = 288 ] || fail "$what: month.csv has $cells cells, not 288"
  cmp -s month.csv "$single" || { diff month.csv "$single" | head >&2; fail "$what: merged != single run"; }
  echo "ok: $what: the merged pieces equal the single run ($cells cells)"
}

echo "$by_region" >by_region.sh
bash -e by_region.sh
[ "$(ls band*.csv | wc -l)" = 12 ] || fail "by region: not 12 bands"
skyplan --grid 15 --start 2023-02-14 --stop 2023-02-14T05:55 --step 300 nav.alm >single.csv 2>/dev/null
check "by region" single.csv

rm -f month.csv
echo "$by_day" >by_day.sh
bash -e by_day.sh
[ "$(ls day*.csv | wc -l)" = 3 ] || fail "by day: not 3 days"
skyplan --grid 15 --start 2023-02-14 --stop 2023-02-16 nav.alm >single.csv 2>/dev/null
check "by day" single.csv
