#!/usr/bin/env bash
# The README's commands for batches larger than one machine, run as they
# stand over ssh and Slurm on a cluster of network namespaces (needs root);
# skipped with a message where namespaces cannot be made.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null && cmake --build --preset release
status=0
bash tests/cluster/run.sh build/release || status=$?
[ "$status" = 77 ] && exit 0
exit "$status"
