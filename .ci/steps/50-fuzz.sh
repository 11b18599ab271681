#!/usr/bin/env bash
# Runs every fuzz target for 12 seconds from its corpus; any finding fails CI.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash fuzz/run.sh 12
