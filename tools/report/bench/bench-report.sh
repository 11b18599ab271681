#!/usr/bin/env bash
# Times reduvav-report on runs of 1000 series and measures what it writes: the
# shipped monthly example's result copied 1000 times (240 steps each), and a
# daily result of 8 years (2922 steps each, the longest a result file holds)
# copied 1000 times.
# Usage: tools/report/bench/bench-report.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-$root/build/release}"
reduvav="$build/reduvav"
report="$build/reduvav-report"
work="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# Turns a finished run of one series into a run of 1000 copies of it.
multiply() {
  local dir="$1" name="$2"
  local header row
  header="$(head -1 "$dir/out/Statistics.csv")"
  row="$(sed -n 2p "$dir/out/Statistics.csv")"
  row="${row#"$name"}"
  {
    printf '\nFile config.dat: successfully processed\nFile files.dat: successfully processed\n'
    for i in $(seq -f '%04g' 1 1000); do
      printf 'Processing file s%s.dat\nFile s%s.dat successfully processed\n' "$i" "$i"
    done
    echo Done
  } >"$dir/Protocol.txt"
  seq -f 's%04g.dat' 1 1000 >"$dir/files.dat"
  { echo "$header"; for i in $(seq -f '%04g' 1 1000); do echo "s$i.dat$row"; done; } >"$dir/out/Statistics.csv"
  for i in $(seq -f '%04g' 1 1000); do
    cp "$dir/out/Res_$name" "$dir/out/Res_s$i.dat"
    cp "$dir/data/$name" "$dir/data/s$i.dat"  # the report reads the series' years from it
  done
}

timed() {
  local what="$1" dir="$2" start end
  start=$(date +%s.%N)
  "$report" "$dir" >/dev/null 2>"$work/messages" || { cat "$work/messages"; exit 1; }
  end=$(date +%s.%N)
  local charts bytes page
  charts=$(ls "$dir/out/report" | grep -c '^chart-.*\.js$' || true)
  bytes=$(du -sb "$dir/out/report" | cut -f1)
  page=$(stat -c %s "$dir/out/report/index.html")
  printf '%-40s %6.2f s  %s charts, report %.1f MB (page %.1f MB, a chart %.0f KB on average)\n' "$what" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$charts" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v b="$page" 'BEGIN { print b / 1e6 }')" \
    "$(awk -v b="$bytes" -v p="$page" -v n="$charts" 'BEGIN { print n ? (b - p) / n / 1e3 : 0 }')"
}

# Monthly: the shipped example.
m="$work/monthly"
cp -r "$root/examples/monthly" "$m"
rm -rf "$m/out" && mkdir "$m/out"
(cd "$m" && "$reduvav" >/dev/null)
multiply "$m" north.dat
timed "1000 monthly series, 240 steps each" "$m"

# Daily: one series over 2000..2007.
d="$work/daily"
mkdir -p "$d/data" "$d/out"
printf 'data/\nout/\n2000 2007\ndaily\n1\n0\n0.0 0.2\n1\n1.0\n1\n' >"$d/config.dat"
echo day.dat >"$d/files.dat"
awk 'BEGIN { n = 0; for (y = 2000; y <= 2007; y++) for (m = 1; m <= 12; m++) {
  len = (m == 2) ? (y % 4 == 0 ? 29 : 28) : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31
  for (day = 1; day <= len; day++) { t = n / 365.25; n++
    printf "%d %d %d %.4f\n", y, m, day, 50 * exp(-0.05 * t) * (1 + 0.2 * cos(6.2831853 * t)) + sin(n * 7.1) } } }' \
  >"$d/data/day.dat"
(cd "$d" && "$reduvav" >/dev/null)
multiply "$d" day.dat
timed "1000 daily series, 2922 steps each" "$d"
