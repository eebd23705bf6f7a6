#!/bin/sh
# Builds the inference benchmarks (Release) and prints the figures of
# bench/README.md: inference_bench (compile, every posterior without
# evidence, one record scored), records_bench (the record reader alone and
# score's engine in process), then whole processes of the tool: `query`
# without evidence (restore, compile, propagate) and `score` over generated
# records on one thread and on N, with the fixed cost of a run (restore and
# compile, measured on a header alone) taken out of records/s.
#
#   bench/inference.sh [RECORDS [THREADS]]   (default 100000, min(8, cores))
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
nets=${BNPMML_NETWORKS:-$here/../../shared/networks}
records=${1:-100000}
cores=$(nproc)
threads=${2:-$(( cores < 8 ? cores : 8 ))}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DBNPMML_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j6 --target inference_bench records_bench \
  bnpmml_records bnpmml_cli >/dev/null
tool=$build/cli/bnpmml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

BNPMML_NETWORKS=$nets "$build/bench/inference_bench" \
  --benchmark_min_time=0.2 2>/dev/null
# Reading and resolving records alone, and score's engine in process.
BNPMML_NETWORKS=$nets "$build/bench/records_bench" \
  --benchmark_min_time=0.2 2>/dev/null

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }

echo
echo "query without evidence, whole process (median of 5), peak memory"
for n in alarm andes pathfinder munin diabetes link; do
  [ -f "$nets/$n.pmml" ] || continue
  times=""
  for i in 1 2 3 4 5; do
    s=$(now); "$tool" query "$nets/$n.pmml" --json >/dev/null 2>&1 || true
    e=$(now); times="$times $(seconds "$s" "$e")"
  done
  median=$(echo "$times" | tr ' ' '\n' | grep . | sort -n | sed -n 3p)
  /usr/bin/time -f %M -o "$work/kb" "$tool" query "$nets/$n.pmml" --json \
    >/dev/null 2>&1 || true
  kb=$(tail -1 "$work/kb")
  printf '%-11s %8.0f ms %8s KB\n' "$n" "$(echo "$median * 1000" | bc)" "$kb"
done

echo
echo "score: $records records, records/s after the fixed cost; threads 1 and $threads"
for n in alarm child insurance hepar2 win95pts andes pathfinder munin; do
  [ -f "$nets/$n.pmml" ] || continue
  "$build/bench/bnpmml_records" "$nets/$n.pmml" "$records" 1 >"$work/$n.csv"
  head -1 "$work/$n.csv" >"$work/$n.head"
  target=$(head -1 "$work/$n.csv" | tr ',' '\n' | tail -1)
  s=$(now); "$tool" score "$nets/$n.pmml" "$work/$n.head" --target "$target" \
    --threads 1 >/dev/null 2>&1; e=$(now)
  fixed=$(seconds "$s" "$e")
  line="$n"
  for t in 1 "$threads"; do
    s=$(now); "$tool" score "$nets/$n.pmml" "$work/$n.csv" --target "$target" \
      --threads "$t" >"$work/out.$t" 2>/dev/null; e=$(now)
    rate=$(echo "$records / ($(seconds "$s" "$e") - $fixed)" | bc)
    line="$line  threads=$t: $rate/s"
  done
  cmp -s "$work/out.1" "$work/out.$threads" || line="$line  OUTPUTS DIFFER"
  echo "$line"
  rm -f "$work/$n.csv"
done
