#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/install-deps against stand-ins for dpkg-query and apt-get: nothing
# done when all is there; only the absent packages installed, the lists
# refreshed only then; not root, the exact line printed and a stop; a failing
# apt-get reported. No package is installed or removed for real.
#   install_deps_test.sh PATH/TO/install-deps
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/bin"
# A copy in a folder that nobody can reach (the clone may sit in a private one).
script="$work/install-deps"
cp "$1" "$script"
chmod 755 "$script"

# dpkg-query: every package installed but those named in $work/missing.
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
if grep -qx "$last" "$(dirname "$0")/../missing"; then exit 1; fi
printf installed
STUB
# apt-get: logs its arguments; fails when $work/apt-fails exists.
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
dir=$(dirname "$0")/..
echo "$*" >> "$dir/apt-log"
[ ! -e "$dir/apt-fails" ]
STUB
chmod 755 "$work/bin/dpkg-query" "$work/bin/apt-get"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs the script as root or as nobody; sets $status and $out.
run_as() {
  local who=$1
  : > "$work/apt-log"
  chmod 666 "$work/apt-log"
  local cmd=(env PATH="$work/bin:$PATH" bash "$script")
  if [ "$who" = nobody ]; then
    if [ "$(id -u)" = 0 ]; then cmd=(setpriv --reuid=65534 --regid=65534 --clear-groups "${cmd[@]}"); fi
  elif [ "$(id -u)" != 0 ]; then
    echo "SKIP: the root cases need root"; return 2
  fi
  set +e
  out=$("${cmd[@]}" 2>&1)
  status=$?
  set -e
}

# Everything there: nothing to do, as root or not; apt-get never called.
: > "$work/missing"
for who in root nobody; do
  run_as "$who" || continue
  [ "$status" = 0 ] || fail "$who, all there: exit $status: $out"
  [[ "$out" == "install-deps: all "*" packages are there" ]] || fail "$who, all there: said: $out"
  [ ! -s "$work/apt-log" ] || fail "$who, all there: apt-get ran: $(cat "$work/apt-log")"
done

# Two absent, not root: the exact line, exit 1, apt-get never called.
printf 'libstb-dev\nnetpbm\n' > "$work/missing"
run_as nobody
[ "$status" = 1 ] || fail "nobody, two absent: exit $status"
grep -qx '  apt-get update && apt-get install -y libstb-dev netpbm' <<<"$out" ||
  fail "nobody, two absent: no exact apt-get line in: $out"
[ ! -s "$work/apt-log" ] || fail "nobody, two absent: apt-get ran"

# Two absent, root: the lists refreshed once, then exactly those two.
if run_as root; then
  [ "$status" = 0 ] || fail "root, two absent: exit $status: $out"
  [ "$(grep -c ' update' "$work/apt-log")" = 1 ] || fail "root, two absent: apt-get update not once: $(cat "$work/apt-log")"
  grep -q 'install -y -qq libstb-dev netpbm$' "$work/apt-log" || fail "root, two absent: installed: $(cat "$work/apt-log")"
  # apt-get failing: said, and a failure.
  touch "$work/apt-fails"
  run_as root
  [ "$status" = 1 ] || fail "root, apt-get fails: exit $status"
  grep -q "install-deps: apt-get failed" <<<"$out" || fail "root, apt-get fails: said: $out"
fi

[ "$failures" = 0 ] && echo "install-deps: every case as expected"
exit "$failures"
