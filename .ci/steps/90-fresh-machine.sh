#!/usr/bin/env bash
# The README's two set-up commands on a fresh machine: a minimal Debian root
# built now from the mirror this host's apt uses, with a clone of this
# project's HEAD and ../shared beside it. Inside it, as root, the first command
# must leave the example's statistics and the second must pass every test,
# none skipped. Nothing is kept between runs; the root goes at the end, also
# after a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
suite=bookworm

[ "$(id -u)" -eq 0 ] || { echo "fresh machine: debootstrap and chroot need root" >&2; exit 1; }
[ -d ../shared ] || { echo "fresh machine: ../shared is not beside the project" >&2; exit 1; }

# The first Debian mirror of the host's apt sources, deb822 or one-line.
host_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) print $i }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; break } }' "$file"
  done
}
mirror=$(host_mirror | grep -v -- '-security' | head -n 1 || true)
[ -n "$mirror" ] || { echo "fresh machine: no http(s) mirror in the host's apt sources" >&2; exit 1; }

# The two commands: the first two sh blocks of the README's section "Set-up".
readme_block() {
  awk -v want="$1" '
    /^## / { inside = ($0 == "## Set-up") }
    inside && /^```sh$/ { n++; grab = (n == want); next }
    grab && /^```$/ { grab = 0; next }
    grab { print }' README.md
}
first=$(readme_block 1)
second=$(readme_block 2)
if [ -z "$first" ] || [ -z "$second" ]; then
  echo "fresh machine: the README's Set-up section lacks its two sh blocks" >&2
  exit 1
fi

# The root and the logs in one scratch folder.
work=$(mktemp -d "${TMPDIR:-/var/tmp}/reduvav-fresh.XXXXXX")
case $work in
  *[[:space:]]*) echo "fresh machine: the scratch folder $work has a space in its name" >&2; rmdir "$work"; exit 1 ;;
  /?*/?*) ;;
  *) echo "fresh machine: unexpected scratch folder $work" >&2; exit 1 ;;
esac
root=$work/root

# The mounts below the scratch folder, latest (deepest) first.
mounts_below() {
  awk -v prefix="$work/" 'index($2, prefix) == 1 { print $2 }' /proc/self/mounts | tac
}

# The long commands run in the background, so that a signal reaches the step
# at once; this is the one running now.
job=""
run_job() {
  "$@" &
  job=$!
  local status=0
  wait "$job" || status=$?
  job=""
  return "$status"
}

# The processes whose root is the new root.
inside_root() {
  local pid
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" != "$root" ] || echo "${pid#/proc/}"
  done
}

# Runs on every ending: ends the running command and what still runs inside
# the root, unmounts everything below it and removes it only when nothing is
# mounted there any more.
cleanup() {
  local status=$? target pids
  trap - EXIT INT TERM
  set +e
  if [ -n "$job" ]; then
    # debootstrap runs in a session of its own, the chroot's commands in a subshell.
    kill -TERM -- "-$job" 2>/dev/null || kill -TERM "$job" 2>/dev/null
  fi
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    mapfile -t pids < <(inside_root)
    [ ${#pids[@]} -gt 0 ] || break
    kill -KILL "${pids[@]}" 2>/dev/null
    sleep 0.5
  done
  [ -z "$job" ] || wait "$job" 2>/dev/null
  for target in $(mounts_below); do
    umount "$target" 2>/dev/null || umount -l "$target"
  done
  if [ -n "$(mounts_below)" ]; then
    echo "fresh machine: still mounted below $work, not removed:" >&2
    mounts_below >&2
    exit 1
  fi
  rm -rf --one-file-system "$work" || status=1
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
elapsed() { echo "$((SECONDS - start)) s"; }

echo "fresh machine: debootstrap $suite from $mirror (the host's mirror) into $root"
run_job setsid debootstrap --variant=minbase --include=sudo,git,ca-certificates "$suite" "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 30 "$work/debootstrap.log" >&2; exit 1; }
echo "fresh machine: root ready after $(elapsed)"

cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
# The host's devices, with their mounts (pts, shm); as a slave, so that
# nothing done below the root reaches the host's /dev.
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

# A clone of HEAD, with a copy of shared/ beside it.
mkdir -p "$root/work"
git init -q "$root/work/reduvav"
git -C "$root/work/reduvav" fetch -q "$src" HEAD
git -C "$root/work/reduvav" checkout -q --detach FETCH_HEAD
mkdir "$root/work/shared"
cp -a ../shared/. "$root/work/shared/"

# A block of commands as a new user would type them, in a clean environment,
# stopping at the first failing line; the output also goes to the log LOG.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    /bin/sh -ec "cd /work/reduvav
$1" 2>&1 | tee "$2"
}

mark=$SECONDS
run_job in_root "$first" "$work/first.log"
echo "fresh machine: first command passed in $((SECONDS - mark)) s"
[ -s "$root/work/reduvav/examples/monthly/out/Statistics.csv" ] ||
  { echo "fresh machine: the first command left no examples/monthly/out/Statistics.csv" >&2; exit 1; }

mark=$SECONDS
run_job in_root "$second" "$work/second.log"
echo "fresh machine: second command passed in $((SECONDS - mark)) s"
summary=$(grep -E 'tests passed|tests failed' "$work/second.log" | tail -n 1)
case $summary in
  "100% tests passed"*) ;;
  *) echo "fresh machine: the second command did not pass every test ($summary)" >&2; exit 1 ;;
esac
if grep -E '^-- .* not (built|run): ' "$work/second.log" >&2; then
  echo "fresh machine: the test command's configure left the parts above out" >&2
  exit 1
fi
if grep -q 'The following tests did not run' "$work/second.log"; then
  echo "fresh machine: tests were skipped" >&2
  exit 1
fi
echo "fresh machine: both set-up commands passed ($summary), $(elapsed) in all"
