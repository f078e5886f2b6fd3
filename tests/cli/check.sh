#!/usr/bin/env bash
# Runs one program and compares its exit status, stdout and stderr with the expected ones.
# usage: check.sh RC STDIN EXPECTED_STDOUT EXPECTED_STDERR -- PROGRAM [ARGS...]
#   STDIN: a file to feed, or "-" for /dev/null
#   EXPECTED_*: a file to compare byte for byte, "EMPTY" for an empty stream, "-" to skip;
#     EXPECTED_STDOUT "FULL" sends stdout to /dev/full, where every write fails
#   ARGS: "<empty>" stands for an empty argument
set -u
rc_want=$1 stdin=$2 out_want=$3 err_want=$4
shift 4
[ "$1" = "--" ] && shift
args=()
for a in "$@"; do
  if [ "$a" = "<empty>" ]; then args+=(""); else args+=("$a"); fi
done
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
[ "$stdin" = "-" ] && stdin=/dev/null
out=$tmp/out
if [ "$out_want" = "FULL" ]; then out=/dev/full; out_want=-; fi
# CHECK_MEMORY_KIB: the program's address-space limit (ulimit -v), for out-of-memory cases.
(
  if [ -n "${CHECK_MEMORY_KIB:-}" ]; then ulimit -v "$CHECK_MEMORY_KIB" || exit 125; fi
  exec "${args[@]}"
) <"$stdin" >"$out" 2>"$tmp/err"
rc=$?
fail=0
if [ "$rc" != "$rc_want" ]; then
  echo "exit status $rc, expected $rc_want"; fail=1
fi
compare() { # stream actual expected
  local want=$3
  [ "$want" = "-" ] && return 0
  if [ "$want" = "EMPTY" ]; then want=/dev/null; fi
  if ! cmp -s "$2" "$want"; then
    echo "$1 differs from $3:"; diff <(od -c "$want" | head -40) <(od -c "$2" | head -40) | head -40
    fail=1
  fi
}
compare stdout "$tmp/out" "$out_want"
compare stderr "$tmp/err" "$err_want"
exit $fail
