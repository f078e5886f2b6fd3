#!/usr/bin/env bash
# Inputs without end or of gigabytes, under a small address-space limit (ulimit -v): each is
# refused at once with a message naming it, status 2, not after filling the memory (/dev/zero
# grew skyplan --merge to 8 GB; a sparse file, a gzip bomb and /dev/zero as a sites or orbit
# file were refused only past 1 GiB read, some 2 to 4 GB of memory).
#
#   huge_inputs.sh SKYPLAN NAV2SP3 NAV_FILE
set -u
skyplan=$1 nav2sp3=$2 nav=$3
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
truncate -s 2G "$tmp/sparse" || exit 2
head -c 300000000 /dev/zero | gzip -1 >"$tmp/zeros.gz" || exit 2
fail=0
# expected stderr's last line | command (words; $tmp, $nav expanded)
cases=(
  "skyplan: /dev/zero:1: a line longer than 1048576 bytes: not a --grid summary|$skyplan --merge -- /dev/zero"
  "skyplan: $tmp/sparse:1: a line longer than 1048576 bytes: not a --grid summary|$skyplan --merge -- $tmp/sparse"
  "skyplan: /dev/zero:1: a line longer than 1048576 bytes: not a sites file|$skyplan --sites /dev/zero $nav"
  "skyplan: $tmp/sparse: larger than 1073741824 bytes|$skyplan --sites $tmp/sparse $nav"
  "skyplan: /dev/zero: not text or gzip (NUL bytes), not an orbit file|$skyplan --site 35,139,50 /dev/zero"
  "skyplan: $tmp/sparse: larger than 1 GiB, not an orbit file|$skyplan --site 35,139,50 $tmp/sparse"
  "skyplan: $tmp/zeros.gz: gzip data that is not text|$skyplan --site 35,139,50 $tmp/zeros.gz"
  "nav2sp3: /dev/zero: not text or gzip (NUL bytes), not an orbit file|$nav2sp3 /dev/zero"
  "nav2sp3: $tmp/zeros.gz: gzip data that is not text|$nav2sp3 $tmp/zeros.gz"
)
for c in "${cases[@]}"; do
  want=${c%%|*}
  read -r -a cmd <<<"${c#*|}"
  (
    ulimit -v 200000 # KiB: a tenth of what the old readers took
    exec "${cmd[@]}"
  ) >/dev/null 2>"$tmp/err"
  rc=$?
  [ "$rc" = 2 ] || { echo "${cmd[*]}: exit status $rc, expected 2"; fail=1; }
  [ "$(tail -n 1 "$tmp/err")" = "$want" ] ||
    { echo "${cmd[*]}: stderr does not end with '$want':"; cat "$tmp/err"; fail=1; }
done
exit $fail
