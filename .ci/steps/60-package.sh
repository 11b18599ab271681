#!/usr/bin/env bash
# Builds the Debian package and checks it with lintian (no error, no
# warning), installs it, runs the installed example in a copy with the
# installed programs (one run, the command the help shows, and the same batch
# in two shards) and checks every output against the build's own run, reads
# the three manual pages with man, and removes the package, checking that
# nothing of it stays behind.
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

# lintian's own exit status depends on its version's defaults: the tags
# decide. It warns that it runs as root; that line is no tag.
lintian --display-info --show-overrides "$deb" 2>&1 | tee build/release/lintian.txt
if grep -E '^[EW]: ' build/release/lintian.txt >/dev/null; then
  echo "lintian found errors or warnings in $deb" >&2
  exit 1
fi

# The package's own paths (the folders it shares with others aside), to find
# what would stay behind after its removal.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' >build/release/package-paths.txt
owned=()
while IFS= read -r path; do
  [ -e "$path" ] || owned+=("$path")
done <build/release/package-paths.txt

work=$(mktemp -d)
trap 'dpkg -r reduvav >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
dpkg -i "$deb"

example=/usr/share/doc/reduvav/examples/monthly
for f in /usr/bin/reduvav /usr/bin/reduvav-report /usr/bin/reduvav-shard \
  /usr/share/man/man1/reduvav.1.gz /usr/share/man/man1/reduvav-report.1.gz /usr/share/man/man1/reduvav-shard.1.gz \
  /usr/share/doc/reduvav/copyright /usr/share/doc/reduvav/changelog.Debian.gz /usr/share/doc/reduvav/changelog.gz \
  /usr/share/doc/reduvav/README "$example/config.dat" "$example/files.dat" "$example/out"; do
  dpkg -L reduvav | grep -qx "$f" || { echo "the package lacks $f" >&2; exit 1; }
  [ -e "$f" ] || { echo "$f is in the package but not installed (a dpkg path-exclude?)" >&2; exit 1; }
done
[ "$(/usr/bin/reduvav --version)" = "$(build/release/reduvav --version)" ]
# The package's version is the changelog's newest entry.
version=$(dpkg-query -W -f '${Version}' reduvav)
zcat /usr/share/doc/reduvav/changelog.Debian.gz | head -n 1 | grep -q "^reduvav ($version) " ||
  { echo "changelog.Debian.gz does not begin with the entry of $version" >&2; exit 1; }

# The installed example is the source tree's, without anything a run wrote
# and with its out/ empty.
(cd "$src" && git ls-files examples/monthly | grep -v '/\.gitkeep$' | sed 's|^examples/monthly/||') | sort >"$work/tracked"
(cd "$example" && find . -type f | sed 's|^\./||') | sort >"$work/installed"
diff "$work/tracked" "$work/installed"
while IFS= read -r f; do cmp "$src/examples/monthly/$f" "$example/$f"; done <"$work/tracked"
[ -z "$(ls -A "$example/out")" ]

# A fresh copy of the installed example, always at the same path: the report
# may name it.
fresh() {
  rm -rf "$work/monthly"
  cp -r "$example" "$work/monthly"
}

fresh
(cd "$work/monthly" && "$src/build/release/reduvav" >console.txt && "$src/build/release/reduvav-report")
mv "$work/monthly" "$work/built"

fresh
(cd "$work/monthly" && /usr/bin/reduvav >console.txt && /usr/bin/reduvav-report)
diff -r "$work/built" "$work/monthly"

# The installed program's help names the installed example, and the command
# it shows for it works as it stands.
command=$(/usr/bin/reduvav --help | grep "^  cp -r $example \. && reduvav ") ||
  { echo "reduvav --help does not show how to run $example" >&2; exit 1; }
rm -rf "$work/monthly" && mkdir "$work/from-help"
(cd "$work/from-help" && PATH=/usr/bin:/bin sh -c "$command" >console.txt)
for f in Protocol.txt out/Statistics.csv out/Res_north.dat out/Res_south.dat; do
  cmp "$work/built/$f" "$work/from-help/monthly/$f"
done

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

# Every manual page as a user reads it, without a warning from the formatter.
for page in reduvav reduvav-report reduvav-shard; do
  MANWIDTH=80 man -P cat "$page" >"$work/$page.txt" 2>"$work/$page.err" ||
    { cat "$work/$page.err" >&2; echo "man $page failed" >&2; exit 1; }
  [ ! -s "$work/$page.err" ] || { cat "$work/$page.err" >&2; echo "man $page warned" >&2; exit 1; }
  grep -A1 '^NAME' "$work/$page.txt" | grep -Eq "^ +$page +" || { echo "man $page shows no NAME line" >&2; exit 1; }
done

dpkg -r reduvav
# Nothing of the package stays behind, not even what an import compiled.
[ ! -e /usr/lib/python3/dist-packages/reduvav ] || { echo "the module's folder stays after removal" >&2; exit 1; }
left=()
for path in "${owned[@]}"; do
  [ ! -e "$path" ] || left+=("$path")
done
if [ ${#left[@]} -gt 0 ]; then
  printf 'stays after removal: %s\n' "${left[@]}" >&2
  exit 1
fi
dpkg -s reduvav >/dev/null 2>&1 && { echo "dpkg still knows reduvav after its removal" >&2; exit 1; }
echo "package: lintian clean, installed, example reproduced, pages read, removed"
