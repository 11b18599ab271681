#!/usr/bin/env bash
# The README's commands for batches larger than one machine, run as they
# stand over ssh and Slurm on a cluster of network namespaces (needs root);
# skipped with a message where namespaces cannot be made.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset release >/dev/null
cmake --build --preset release
status=0
# A few minutes at most; a daemon that hangs ends the step, the test's trap
# still stopping everything it started.
timeout -k 30 600 bash tests/cluster/run.sh build/release || status=$?
[ "$status" = 77 ] && exit 0
exit "$status"
