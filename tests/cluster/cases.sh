# The test's working directories, the README's commands run in them and the
# checks of their outputs. Sourced by run.sh after cluster-lib.sh.

# Writes the sh blocks of one README section to FILE1, FILE2, ...
readme_blocks() {
  local readme=$1 section=$2 base=$3
  awk -v section="## $section" -v base="$base" '
    $0 == section { inside = 1; next }
    inside && /^## / { inside = 0 }
    inside && $0 == "```sh" { block++; copying = 1; next }
    copying && $0 == "```" { copying = 0; next }
    copying { print > (base block) }
  ' "$readme"
}

# A working directory as a user has it: settings, a list of twelve series
# (one of them in a folder) and the series, each with its own trend.
make_workdir() {
  local dir=$1
  mkdir -p "$dir/data/alpine" "$dir/out/Res_alpine"
  cp "$src/examples/monthly/config.dat" "$dir/"
  local k name
  : >"$dir/files.dat"
  for k in $(seq 1 12); do
    if [ "$k" = 7 ]; then name=alpine/peak.dat; else name=$(printf 'st%02d.dat' "$k"); fi
    echo "$name" >>"$dir/files.dat"
    awk -v k="$k" 'BEGIN {
      seed = k * 7919; print "Year Month Value"
      for (y = 1991; y <= 2010; y++) for (m = 1; m <= 12; m++) {
        seed = (seed * 1103515245 + 12345) % 2147483648
        t = y - 1991 + (m - 0.5) / 12
        v = (20 + 3 * k) * exp((k - 6) * 0.004 * t) + (2 + k % 4) * sin(6.2831853 * t + k) \
            + (seed / 2147483648 - 0.5)
        printf "%d %2d %.3f\n", y, m, v
      }
    }' >"$dir/data/$name"
  done
}

# Runs a command on the head in a working directory, with a user's plain
# environment: the installed programs on PATH, Slurm's settings, nothing else.
# Its output goes to the working directory's console.log.
in_workdir() {
  local dir=$1
  shift
  (cd "$dir" && on head env -i PATH="$prefix/bin:/usr/local/bin:/usr/bin:/bin" HOME="$HOME" \
    LANG=C.UTF-8 SLURM_CONF="$SLURM_CONF" "$@") >>"$dir/console.log" 2>&1
}

# Runs the lines of a README block in a working directory; all must succeed.
run_block() {
  local dir=$1 block=$2
  in_workdir "$dir" bash -e "$block" || {
    cat "$dir/console.log" >&2
    fail "$(basename "$block") of the README failed in $dir"
  }
}

same_as_reference() {
  local dir=$1
  diff -r "$tmp/reference/out" "$dir/out" || fail "$dir/out differs from one run over the whole list"
  cmp "$tmp/reference/Protocol.txt" "$dir/Protocol.txt" ||
    fail "$dir/Protocol.txt differs from one run over the whole list"
}
