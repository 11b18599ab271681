#!/usr/bin/env bash
# Runs the README's scale-out commands, as they stand there, on a cluster of
# network namespaces on this machine: a head (where the user types, with the
# Slurm controller) and three hosts with sshd and slurmd each, on a bridge of
# their own. Every merge must equal one run over the whole list byte for
# byte; hosts that die part-way must leave the merge refusing.
#
#   tests/cluster/run.sh BUILD   BUILD: a release build tree of the project
#
# Needs root. Exits 77 with a message where namespaces cannot be made.
#
# Nothing of this machine's network is touched: every link is made inside
# the head's namespace, whose only peers are the hosts, and no namespace has
# a route elsewhere. Keys, settings, sockets and logs live in one temporary
# folder; the test stops all it started and removes the folder however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: tests/cluster/run.sh BUILD}" && pwd)

if ! probe=$(unshare --net --uts --mount --pid --fork --mount-proc true 2>&1); then
  echo "cluster test skipped: network namespaces cannot be made here (${probe:-not root?})" >&2
  exit 77
fi
for tool in /usr/sbin/sshd ssh ssh-keygen parallel rsync slurmctld slurmd sbatch sinfo scontrol munged ip; do
  command -v "$tool" >/dev/null || { echo "cluster test: $tool is missing (see .ci/packages/cluster.txt)" >&2; exit 1; }
done

started=$SECONDS
. "$here/cluster-lib.sh"
trap 'exit 130' INT
trap 'exit 143' TERM
trap cluster_stop EXIT
. "$here/cases.sh"

readme_blocks "$src/README.md" "Batches larger than one machine" "$tmp/block"
[ -s "$tmp/block3" ] && [ ! -e "$tmp/block4" ] ||
  fail "the README's section \"Batches larger than one machine\" should have three sh blocks"

cluster_start
echo "cluster: head and ${hosts[*]} up in $((SECONDS - started)) s"

make_workdir "$tmp/reference"
(cd "$tmp/reference" && "$prefix/bin/reduvav" >/dev/null)

case_started=$SECONDS
make_workdir "$tmp/shared"
run_block "$tmp/shared" "$tmp/block1"
same_as_reference "$tmp/shared"
echo "ok: parallel over ssh, shared working directory ($((SECONDS - case_started)) s)"

case_started=$SECONDS
make_workdir "$tmp/copied"
run_block "$tmp/copied" "$tmp/block2"
same_as_reference "$tmp/copied"
for name in "${hosts[@]}"; do
  [ -d "$tmp/$name/home/reduvav-work/shards" ] || fail "$name treated no shard in its own folder"
done
echo "ok: parallel over ssh, shards copied in and back ($((SECONDS - case_started)) s)"

case_started=$SECONDS
make_workdir "$tmp/slurm-run"
run_block "$tmp/slurm-run" "$tmp/block3"
same_as_reference "$tmp/slurm-run"
echo "ok: Slurm job array ($((SECONDS - case_started)) s)"

case_started=$SECONDS
ssh_host_dies
echo "ok: a host dies under GNU parallel ($((SECONDS - case_started)) s)"

for outcome in requeued failed; do
  case_started=$SECONDS
  slurm_node_dies "$outcome"
  echo "ok: a Slurm node dies, its task $outcome ($((SECONDS - case_started)) s)"
done

echo "cluster test passed in $((SECONDS - started)) s"
