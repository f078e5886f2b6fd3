#!/usr/bin/env bash
# cmake --install puts the package where the interpreter looks: into the user base (a
# temporary PYTHONUSERBASE) it imports with no PYTHONPATH; into another prefix it lands in
# the prefix scheme's folder and the install says which PYTHONPATH finds it.
# Arguments: the interpreter the module is built for, the build folder.
set -euo pipefail
python=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset PYTHONPATH PYTHONNOUSERSITE
export PYTHONUSERBASE=$tmp/userbase
if [ "$("$python" -c 'import site; print(bool(site.ENABLE_USER_SITE))')" != True ]; then
  echo "the user site is disabled for $python: nothing to check" >&2
  exit 77
fi
cmake --install "$build" --prefix "$PYTHONUSERBASE" >"$tmp/user.log" 2>&1 ||
  { cat "$tmp/user.log" >&2; exit 1; }
got=$(cd "$tmp" && "$python" -c 'import elvkit; print(elvkit.__file__)')
want=$("$python" -c 'import site; print(site.getusersitepackages())')/elvkit/__init__.py
[ "$got" = "$want" ] || { echo "from the user base: imported $got, not $want" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/opt" >"$tmp/opt.log" 2>&1 ||
  { cat "$tmp/opt.log" >&2; exit 1; }
dir=$("$python" -c "import sysconfig; print(sysconfig.get_path('platlib', 'posix_prefix', vars={'base': '$tmp/opt', 'platbase': '$tmp/opt'}))")
[ -f "$dir/elvkit/__init__.py" ] || { echo "not in $dir:" >&2; cat "$tmp/opt.log" >&2; exit 1; }
grep -q "PYTHONPATH=$dir" "$tmp/opt.log" || { echo "no PYTHONPATH=$dir said:" >&2; cat "$tmp/opt.log" >&2; exit 1; }
got=$(cd "$tmp" && PYTHONPATH=$dir "$python" -c 'import elvkit; print(elvkit.__file__)')
[ "$got" = "$dir/elvkit/__init__.py" ] || { echo "from $dir: imported $got" >&2; exit 1; }
echo "ok: $want; $dir"
