#!/usr/bin/env bash
# Fails when a tracked C++ file differs from its clang-format'ed form.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format not installed; skipped"; exit 0; }
status=0
while IFS= read -r -d '' f; do
  if ! clang-format --dry-run --Werror "$f" 2>/dev/null; then
    echo "needs clang-format: $f"
    status=1
  fi
done < <(git ls-files -z '*.cc' '*.h')
exit $status
