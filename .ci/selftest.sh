#!/usr/bin/env bash
# Test of .ci/run itself: the real script runs on copies of a tiny project
# (one source, one test, the two presets CI uses), whole and broken in one
# place each. Every fault must make it exit non-zero before its summaries.
set -euo pipefail
ci=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make_tree() {
  local root=$1
  mkdir -p "$root/.ci/packages" "$root/.ci/steps" "$root/tools"
  cp "$ci/run" "$ci/lib.sh" "$root/.ci/"
  cp "$ci/../tools/install-deps" "$root/tools/"
  : >"$root/.ci/packages/none.txt"  # nothing to install
  cat >"$root/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(tiny LANGUAGES CXX)
add_compile_options(-Wall -Wextra)
enable_testing()
add_executable(tiny tiny.cpp)
add_test(NAME tiny COMMAND tiny)
END
  echo 'int main() { return 0; }' >"$root/tiny.cpp"
  cat >"$root/CMakePresets.json" <<'END'
{
  "version": 6,
  "configurePresets": [
    { "name": "release", "binaryDir": "${sourceDir}/build/release" },
    { "name": "sanitize", "binaryDir": "${sourceDir}/build/sanitize" }
  ],
  "buildPresets": [
    { "name": "release", "configurePreset": "release" },
    { "name": "sanitize", "configurePreset": "sanitize" }
  ],
  "testPresets": [
    { "name": "release", "configurePreset": "release" },
    { "name": "sanitize", "configurePreset": "sanitize" }
  ]
}
END
}

# name, then the shell command that breaks the tree (run inside it)
cases=(
  "configure error" "echo 'this is no command(' >>CMakeLists.txt"
  "build error" "echo 'int main() { return undeclared; }' >tiny.cpp"
  "warning" "echo 'int main() { int unused; return 0; }' >tiny.cpp"
  "failing test" "echo 'int main() { return 1; }' >tiny.cpp"
  "failing step" "printf 'exit 3\n' >.ci/steps/10-fails.sh"
)

failures=0
check() {
  local what=$1 want=$2 root=$3 status=0 wrong=""
  CI=true bash "$root/.ci/run" </dev/null >"$root.log" 2>&1 || status=$?
  if [ "$want" = pass ]; then
    if [ "$status" -ne 0 ] || ! grep -q '^sanitize: 100% tests passed' "$root.log"; then
      wrong="exit $status, expected 0 and both summaries"
    fi
  elif [ "$status" -eq 0 ] || grep -q '== test summaries' "$root.log"; then
    wrong="exit $status, expected a stop before the summaries"
  fi
  if [ -n "$wrong" ]; then
    echo "FAIL: $what: $wrong"
    sed 's/^/    /' "$root.log" | tail -n 20
    failures=$((failures + 1))
  else
    echo "ok: $what (exit $status)"
  fi
}

make_tree "$scratch/whole"
check "whole tree" pass "$scratch/whole"
for ((k = 0; k < ${#cases[@]}; k += 2)); do
  root="$scratch/case$k"
  make_tree "$root"
  (cd "$root" && eval "${cases[k + 1]}")
  check "${cases[k]}" fail "$root"
done
[ "$failures" -eq 0 ]
