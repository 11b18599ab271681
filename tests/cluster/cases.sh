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
  (cd "$dir" && on head env -i PATH="$prefix/bin:/usr/local/bin:/usr/bin:/bin" HOME="$home" \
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

# A reduvav for hosts that die part-way: on whichever host takes shard 1
# first, it writes all of the shard's outputs and then waits, in place of
# ending, until the test kills the host; it names the host in stalled/host.
stall_hosts() {
  rm -rf "$tmp/stalled"
  cp "$prefix/bin/reduvav" "$tmp/reduvav.real"
  cat >"$tmp/reduvav.stalling" <<END
#!/bin/sh
"$tmp/reduvav.real" "\$@"
code=\$?
if [ "\${PWD##*/}" = 1 ] && mkdir "$tmp/stalled" 2>/dev/null; then
  hostname >"$tmp/stalled/host.tmp" && mv "$tmp/stalled/host.tmp" "$tmp/stalled/host"
  exec sleep 3600
fi
exit \$code
END
  chmod 755 "$tmp/reduvav.stalling"
  local name
  for name in "${hosts[@]}"; do
    on "$name" mount --bind "$tmp/reduvav.stalling" "$prefix/bin/reduvav"
  done
}

unstall_hosts() {
  local name
  for name in "${hosts[@]}"; do
    [ -z "${init_pid[$name]:-}" ] || on "$name" umount "$prefix/bin/reduvav"
  done
}

# Runs one line of a README block in a working directory, with further
# environment settings if given; its exit status is the function's, its
# standard error also goes to DIR/last-error.
run_line() {
  local dir=$1 line=$2
  shift 2
  in_workdir "$dir" env "$@" bash -c "{ $line
} 2>last-error"'; code=$?; cat last-error >&2; exit $code'
}

# The README's merge line must refuse, naming the shard, and write nothing.
expect_refusal() {
  local dir=$1 merge=$2 shard=$3
  if run_line "$dir" "$merge"; then
    fail "the merge in $dir took a shard that had not ended"
  fi
  grep -q "^reduvav-shard: $shard .*nothing was merged" "$dir/last-error" ||
    fail "the merge in $dir refused, but not naming $shard: $(cat "$dir/last-error")"
  [ ! -e "$dir/out/Statistics.csv" ] && [ ! -e "$dir/Protocol.txt" ] ||
    fail "the merge in $dir refused but wrote outputs"
}

# Reruns by hand each shard the merge names, as a user would, until it merges.
rerun_until_merged() {
  local dir=$1 merge=$2 shard
  for _ in $(seq 1 9); do
    run_line "$dir" "$merge" && return 0
    shard=$(sed -n 's/^reduvav-shard: shard [0-9]* (\(.*\)) .*nothing was merged$/\1/p' "$dir/last-error")
    [ -n "$shard" ] || fail "the merge in $dir refused without naming a shard: $(cat "$dir/last-error")"
    echo "  merge refused $shard; rerunning it by hand"
    run_line "$dir" "reduvav-shard run $shard" || fail "rerunning $shard by hand failed"
  done
  fail "the merge in $dir still refuses after every shard was rerun"
}

# The lines of a README block, split, run and merge, in LINES.
block_lines() {
  mapfile -t lines <"$1"
  [ ${#lines[@]} = 3 ] || fail "$1 should have three lines (split, run, merge)"
}

# Runs the split line of a README block in a fresh working directory, then
# its run line in the background (with further environment settings if
# given), and kills the host that takes shard 1 once it has written the
# shard's outputs; the merge must refuse then. Sets the caller's lines,
# runner (the run line's process) and victim (the host).
kill_host_of_shard1() {
  local dir=$1 block=$2
  shift 2
  block_lines "$block"
  make_workdir "$dir"
  stall_hosts
  run_line "$dir" "${lines[0]}" || fail "split failed in $dir"
  run_line "$dir" "${lines[1]}" "$@" &
  runner=$!
  await 60 "the start of shard 1" test -e "$tmp/stalled/host"
  victim=$(cat "$tmp/stalled/host")
  kill_host "$victim"
  echo "  $victim killed while it ran shard 1"
  [ -s "$dir/shards/1/out/Statistics.csv" ] || fail "shard 1 had not written its outputs"
  expect_refusal "$dir" "${lines[2]}" "shard 1 (shards/1)"
}

# The merged outputs must be the single run's; the killed host comes back.
merged_and_recovered() {
  local dir=$1 victim=$2
  same_as_reference "$dir"
  unstall_hosts
  restart_host "$victim"
  await 30 "every Slurm node idle again" all_idle
}

# A host dies while GNU parallel runs its shard over ssh.
ssh_host_dies() {
  local dir=$tmp/ssh-fault lines runner victim
  kill_host_of_shard1 "$dir" "$tmp/block1"
  if wait "$runner"; then fail "GNU parallel reported success though $victim died"; fi
  rerun_until_merged "$dir" "${lines[2]}"
  merged_and_recovered "$dir" "$victim"
}

# What Slurm says of the task of shard 1 in the job sbatch submitted last.
first_task_of() {
  local job
  job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$1/console.log" | tail -n 1)
  [ -n "$job" ] || fail "sbatch named no job in $1/console.log"
  on head scontrol -o show job "$job" | grep " ArrayTaskId=1 " | sed 's/$/ /'
}

# A Slurm node dies while its task runs. Slurm requeues the task by default,
# and fails it where the user said --no-requeue (here through sbatch's
# SBATCH_NO_REQUEUE, so that the line stays as it is): either way the merge
# takes shard 1 only once it has ended, and the result is the single run's.
slurm_node_dies() {
  local requeue=$1 dir=$tmp/slurm-fault-$1 lines runner victim
  local settings=()
  [ "$requeue" = requeued ] || settings=(SBATCH_NO_REQUEUE=1)
  kill_host_of_shard1 "$dir" "$tmp/block3" "${settings[@]}"
  # sbatch --wait reports the tasks' exit codes, and a task lost with its
  # node has none: it may end with 0 either way.
  local code=0 task
  wait "$runner" || code=$?
  task=$(first_task_of "$dir")
  echo "  sbatch ended with $code; the task: $(grep -o 'JobState=[A-Z_]*' <<<"$task")," \
    "$(grep -o 'Restarts=[0-9]*' <<<"$task")"
  if [ "$requeue" = requeued ]; then
    [[ $task == *" JobState=COMPLETED "*" Restarts=1 "* ]] ||
      [[ $task == *" Restarts=1 "*" JobState=COMPLETED "* ]] || fail "Slurm did not requeue the task: $task"
    run_line "$dir" "${lines[2]}" || fail "the merge in $dir refused after the task was requeued"
  else
    [[ $task == *" JobState=NODE_FAIL "* ]] || fail "the task did not fail with its node: $task"
    expect_refusal "$dir" "${lines[2]}" "shard 1 (shards/1)"
    rerun_until_merged "$dir" "${lines[2]}"
  fi
  merged_and_recovered "$dir" "$victim"
}
