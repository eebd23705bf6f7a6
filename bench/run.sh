#!/bin/sh
# Builds the benchmarks (Release) and runs them all: the restore against the
# bare DOM parse for every real network and generated size, then the memory
# figures. Arguments go to restore_bench in place of the default (three
# repetitions, medians reported), e.g. --benchmark_filter=gen_.
#
#   bench/run.sh [restore_bench flags]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
cmake -S "$here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBNPMML_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target restore_bench bnpmml_gen bnpmml_memprobe
if [ $# -eq 0 ]; then
  set -- --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
fi
"$build/bench/restore_bench" "$@"
echo
"$here/memory.sh" "$build"
