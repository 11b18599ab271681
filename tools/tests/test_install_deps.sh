#!/usr/bin/env bash
# Test of tools/install-deps: the real script runs in a copy of the project's
# layout with its own package lists, on a PATH of stand-ins for dpkg-query,
# apt-get, sudo and id that record how they were called.
set -euo pipefail
installer=$(cd "$(dirname "$0")/.." && pwd)/install-deps
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The project: three lists, one per group; pkg-a is in two of them.
tree=$scratch/tree
mkdir -p "$tree/tools" "$tree/.ci/packages"
cp "$installer" "$tree/tools/"
printf '%s\n' '# group: build' 'pkg-a  # the compiler' 'pkg-b' >"$tree/.ci/packages/core.txt"
printf '%s\n' '# group: tests' '# the test tools' '' 'pkg-a  # again' 'pkg-t  # the test framework' \
  >"$tree/.ci/packages/tests.txt"
printf '%s\n' '# group: ci' 'pkg-c  # the fuzz compiler' >"$tree/.ci/packages/fuzz.txt"

# The stand-ins. INSTALLED names the packages dpkg knows; UID_IS the user.
bin=$scratch/bin
mkdir -p "$bin"
for tool in bash env cat dirname mktemp rm; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat >"$bin/dpkg-query" <<'END'
#!/bin/bash
for p in "${@:3}"; do
  if [[ " $INSTALLED " == *" $p "* ]]; then echo "$p installed"; else echo "no packages found matching $p" >&2; fi
done
END
cat >"$bin/apt-get" <<'END'
#!/bin/bash
echo "apt-get uid=$(id -u) DEBIAN_FRONTEND=$DEBIAN_FRONTEND $*" >>"$CALLS"
[[ " $* " == *" $FAIL_ON "* ]] && { echo "E: Unable to locate package $FAIL_ON"; exit 100; }
exit 0
END
cat >"$bin/sudo" <<'END'
#!/bin/bash
echo "sudo $*" >>"$CALLS"
UID_IS=0 exec "$@"
END
cat >"$bin/id" <<'END'
#!/bin/bash
echo "$UID_IS"
END
chmod +x "$bin"/*

failures=0
# name, expected exit status, user id, installed packages, options; then
# the expected standard error, standard output and calls follow as globals.
check() {
  local name=$1 want_status=$2 uid=$3 installed=$4 status=0
  shift 4
  : >"$scratch/calls"
  env -i PATH="$bin" CALLS="$scratch/calls" UID_IS="$uid" INSTALLED="$installed" FAIL_ON="${fail_on:-}" \
    bash "$tree/tools/install-deps" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  local wrong=""
  [ "$status" -eq "$want_status" ] || wrong+=" exit $status, expected $want_status;"
  [ "$(cat "$scratch/err")" = "$want_err" ] || wrong+=" stderr differs;"
  [ "$(cat "$scratch/out")" = "$want_out" ] || wrong+=" stdout differs;"
  [ "$(cat "$scratch/calls")" = "$want_calls" ] || wrong+=" calls differ;"
  if [ -n "$wrong" ]; then
    echo "FAIL: $name:$wrong"
    for part in err out calls; do
      echo "  $part:"
      sed 's/^/    /' "$scratch/$part"
    done
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
  fail_on=""
}
update="apt-get uid=0 DEBIAN_FRONTEND=noninteractive -q -y -o Dpkg::Use-Pty=0 update"
install="apt-get uid=0 DEBIAN_FRONTEND=noninteractive -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends"

want_out="" want_err="" want_calls=""
check "nothing missing: silent, no root" 0 1000 "pkg-a pkg-b"
check "nothing missing in the tests group" 0 1000 "pkg-a pkg-b pkg-t" --tests

want_err="install-deps: installing 1 packages for building and running the program: pkg-b"
want_calls="$update
$install pkg-b"
check "as root: only the missing package" 0 0 "pkg-a pkg-t pkg-c"

want_err="install-deps: installing 2 packages for building and running the program: pkg-a pkg-b
install-deps: installing 1 packages for the tests: pkg-t
install-deps: installing 1 packages for the CI steps: pkg-c"
want_calls="sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 update
$update
sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends pkg-a pkg-b
$install pkg-a pkg-b
sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends pkg-t
$install pkg-t
sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 install --no-install-recommends pkg-c
$install pkg-c"
check "another user: every group through sudo" 0 1000 "" --ci

want_err="install-deps: installing 1 packages for the tests: pkg-t"
want_calls="$update
$install pkg-t"
check "--tests: the tests group on top" 0 0 "pkg-a pkg-b" --tests

want_err="install-deps: installing 1 packages for building and running the program: pkg-b
E: Unable to locate package pkg-b
install-deps: apt-get install failed (its output is above)"
want_calls="$update
$install pkg-b"
fail_on=pkg-b
check "a failing install stops with apt-get's words" 1 0 "pkg-a"

want_out="pkg-a                the compiler
pkg-b
pkg-t                the test framework"
want_err="" want_calls=""
check "--list: the chosen groups with their purposes" 0 1000 "" --tests --list

# Without sudo (and not root), or without apt-get: the PATH lacks them.
rm "$bin/sudo"
want_out=""
want_err="install-deps: 1 packages are missing and installing them needs root: run this as root, or install sudo (missing: pkg-b)"
check "another user without sudo" 1 1000 "pkg-a"
rm "$bin/apt-get"
want_out="pkg-a                the compiler
pkg-b"
want_err="install-deps: apt-get not found: this installer works on Debian and its derivatives; install the packages listed above (Debian names, build) with this system's own tools"
check "no apt-get: the names, and a failure" 3 0 "pkg-a pkg-b"

want_out="" want_calls=""
want_err="install-deps: unknown option '--all' (see --help)"
check "an unknown option" 2 0 "" --all
printf '%s\n' '# group: nightly' 'pkg-n' >"$tree/.ci/packages/nightly.txt"
want_err="install-deps: $tree/.ci/packages/nightly.txt:1: unknown group in '# group: nightly' (build, tests or ci)"
check "a list of an unknown group" 2 0 ""
printf '%s\n' 'pkg-a' 'Pkg B  # two words' >"$tree/.ci/packages/nightly.txt"
want_err="install-deps: $tree/.ci/packages/nightly.txt:2: not a Debian package name: Pkg B  # two words"
check "a line that names no package" 2 0 ""

[ "$failures" -eq 0 ]
