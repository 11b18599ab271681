#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz, clang++) and runs each for SECONDS.
# New inputs go to build/fuzz/work/TARGET (the corpus in the repository is
# only read); a finding is saved as build/fuzz/findings/TARGET-* and makes
# the script fail.
#   fuzz/run.sh SECONDS [TARGET...]   targets: config filelist seriesline series run runfiles
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config filelist seriesline series run runfiles)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

mkdir -p build/fuzz/findings
for t in "${targets[@]}"; do
  # Room for a few hundred series lines, or for more than 1000 file names.
  case $t in
    run) max_len=8192 ;;
    filelist) max_len=16384 ;;
    runfiles) max_len=65536 ;;  # a result file of a few years
    *) max_len=4096 ;;
  esac
  mkdir -p "build/fuzz/work/$t"
  echo "== fuzz_$t for ${seconds}s"
  "build/fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$t-" \
    "build/fuzz/work/$t" "fuzz/corpus/$t"
done
