# CI: the steps of a suite run, shared by .ci/run and its own test.
# Source it from bash under `set -euo pipefail`; call its functions as plain
# commands (not after `&&`, `||`, `!` or inside `if`), or a failure inside
# them no longer stops the caller.

# Configures, builds and tests one preset of the project in the current
# directory, the README's test command one command at a time, so that each
# failure ends CI on its own. The test output also goes to LOG; further
# arguments go to the configure step.
ci_suite() {
  local preset=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset"
  ctest --preset "$preset" 2>&1 | tee "$log"
}

# The last summary line of a ctest log.
ci_summary() {
  grep -E 'tests passed|tests failed' "$1" | tail -n 1
}
