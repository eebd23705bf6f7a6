#!/bin/sh
# Instructions (callgrind) of the bare parse, a restore, `bnpmml check` and
# `bnpmml dump` of generated documents, and their ratios to the parse. Counts
# do not feel the machine's load, so small differences are real. The runs of
# one size go in parallel; a 1 M-row document takes some ten minutes.
#
#   bench/instructions.sh [ROWS...]        (default: 100000 1000000)
#
# BUILD_DIR names a Release build with -DBNPMML_BUILD_BENCH=ON (default
# build-bench, as bench/run.sh makes it); WORK_DIR keeps the documents and
# the callgrind outputs (default a fresh temporary folder).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
work=${WORK_DIR:-$(mktemp -d)}
[ $# -eq 0 ] && set -- 100000 1000000
gen=$build/bench/bnpmml_gen
probe=$build/bench/bnpmml_memprobe
tool=$build/cli/bnpmml

# Instructions of one command, from callgrind's summary line.
count() {
  out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" \
    >/dev/null 2>"$out.log" || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.log"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "| rows | parse G | restore G | check G | dump G | restore / parse | check / parse | dump / parse |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
for rows in "$@"; do
  doc=$work/gen_$rows.pmml
  [ -f "$doc" ] || "$gen" --rows "$rows" -o "$doc" >/dev/null
  count "$work/parse_$rows.cg" "$probe" parse "$doc" >"$work/parse_$rows.n" &
  count "$work/restore_$rows.cg" "$probe" restore "$doc" \
    >"$work/restore_$rows.n" &
  count "$work/check_$rows.cg" "$tool" check "$doc" >"$work/check_$rows.n" &
  count "$work/dump_$rows.cg" "$tool" dump "$doc" >"$work/dump_$rows.n" &
  wait
  p=$(cat "$work/parse_$rows.n")
  r=$(cat "$work/restore_$rows.n")
  c=$(cat "$work/check_$rows.n")
  d=$(cat "$work/dump_$rows.n")
  g() { awk -v a="$1" 'BEGIN { printf "%.2f", a / 1e9 }'; }
  echo "| $rows | $(g "$p") | $(g "$r") | $(g "$c") | $(g "$d") |" \
    "$(ratio "$r" "$p") | $(ratio "$c" "$p") | $(ratio "$d" "$p") |"
done
echo
echo "callgrind outputs in $work"
