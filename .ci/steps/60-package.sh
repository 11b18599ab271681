#!/usr/bin/env bash
# Builds the Debian package, installs it, runs the shipped example with the
# installed programs (one run, and the same batch in two shards) and checks
# every output against the build's own run; the package is removed again.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD

if dpkg -s reduvav >/dev/null 2>&1; then
  echo "reduvav is installed on this machine already; not replacing it" >&2
  exit 1
fi

cmake --preset release && cmake --build --preset release
rm -f build/release/reduvav_*.deb
(cd build/release && cpack -G DEB)
deb=$(ls build/release/reduvav_*.deb)
dpkg-deb --info "$deb"

work=$(mktemp -d)
trap 'dpkg -r reduvav >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg -i "$deb"

for f in /usr/bin/reduvav /usr/bin/reduvav-report /usr/bin/reduvav-shard /usr/share/man/man1/reduvav.1.gz; do
  dpkg -L reduvav | grep -qx "$f" || { echo "the package lacks $f" >&2; exit 1; }
done
[ "$(/usr/bin/reduvav --version)" = "$(build/release/reduvav --version)" ]

# A fresh copy of the example, always at the same path: the report may name it.
fresh() {
  rm -rf "$work/monthly"
  cp -r "$src/examples/monthly" "$work/monthly"
  rm -rf "$work/monthly/out"/* "$work/monthly/Protocol.txt"
}

fresh
(cd "$work/monthly" && "$src/build/release/reduvav" >console.txt && "$src/build/release/reduvav-report")
mv "$work/monthly" "$work/built"

fresh
(cd "$work/monthly" && /usr/bin/reduvav >console.txt && /usr/bin/reduvav-report)
diff -r "$work/built" "$work/monthly"

# reduvav-shard runs the reduvav installed beside it.
fresh
(cd "$work/monthly" && env -u REDUVAV /usr/bin/reduvav-shard split 2 &&
  for shard in $(cat shards/list); do env -u REDUVAV /usr/bin/reduvav-shard run "$shard"; done &&
  /usr/bin/reduvav-shard merge)
for f in Protocol.txt out/Statistics.csv out/Res_north.dat out/Res_south.dat; do
  cmp "$work/built/$f" "$work/monthly/$f"
done

# The Python module, where the build has one: the interpreter finds it by
# itself, and a run through it writes what the program writes.
if [ -d build/release/python/reduvav ]; then
  fresh
  (cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c '
import sys, reduvav
assert reduvav.__file__.startswith("/usr/lib/python3/dist-packages/reduvav/"), reduvav.__file__
sys.exit(reduvav.run("monthly").status)')
  for f in Protocol.txt out/Statistics.csv out/Res_north.dat out/Res_south.dat; do
    cmp "$work/built/$f" "$work/monthly/$f"
  done
fi

dpkg -r reduvav
[ ! -e /usr/bin/reduvav ]
# Nothing of the module stays behind, not even what an import compiled.
[ ! -e /usr/lib/python3/dist-packages/reduvav ] || { echo "the module's folder stays after removal" >&2; exit 1; }
echo "package: installed, example reproduced, removed"
