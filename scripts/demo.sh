#!/usr/bin/env bash
# Builds the library and its tool quietly, and shows what the bundled alarm
# network holds. The build's own output goes to build/demo-build.log; on a
# failed build its end is shown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build"
mkdir -p "$build"
log="$build/demo-build.log"
echo "Building the library and the tool (log: $log) ..."
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
         -DBNPMML_BUILD_TESTING=OFF &&
       cmake --build "$build" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "The build failed; the whole log is in $log" >&2
  exit 1
fi
echo "The tool is $build/cli/bnpmml"
echo
"$build/cli/bnpmml" inspect "$root/examples/data/alarm.pmml"
