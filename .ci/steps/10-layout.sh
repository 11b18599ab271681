#!/usr/bin/env bash
# The layout of the changed lines against .clang-format; untouched lines keep
# the layout they have. The lines checked are those of the commits being
# submitted: a landing merge brings everything not on its first parent
# (HEAD^1..HEAD); on a straight history the last commit (HEAD~1..HEAD).
# REDUVAV_LAYOUT_BASE names another commit to compare with, e.g. the last
# one CI passed.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -n "${REDUVAV_LAYOUT_BASE:-}" ]; then
  base=$REDUVAV_LAYOUT_BASE
elif git rev-parse -q --verify 'HEAD^2' >/dev/null; then
  base='HEAD^1'
elif git rev-parse -q --verify 'HEAD~1' >/dev/null; then
  base='HEAD~1'
else
  echo "layout: no earlier commit to compare with; nothing checked"
  exit 0
fi
git rev-parse -q --verify "$base^{commit}" >/dev/null || {
  echo "layout: $base is not a commit of this clone" >&2
  exit 2
}

formatter=$(command -v clang-format-14 || command -v clang-format) || {
  echo "layout: clang-format is not installed (.ci/packages/layout.txt)" >&2
  exit 2
}
diff=$(git clang-format --binary "$formatter" --diff --extensions c,cc,cpp,h,hpp "$base" -- || true)
case "$diff" in
  "" | *"no modified files to format"* | *"did not modify any files"*)
    echo "layout: the lines changed since $(git rev-parse --short "$base") follow .clang-format"
    ;;
  *)
    printf '%s\n' "$diff"
    echo "layout: the lines changed since $(git rev-parse --short "$base") differ from .clang-format (above);" \
      "'git clang-format $base' lays them out" >&2
    exit 1
    ;;
esac
