#!/usr/bin/env bash
# Builds the library and its tool, and shows what the bundled alarm network
# holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBNPMML_BUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
"$build/cli/bnpmml" inspect "$root/examples/data/alarm.pmml"
