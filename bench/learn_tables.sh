#!/bin/sh
# Builds the tool (Release) and prints the figures of learning tables on
# alarm: `fit` of RECORDS complete records as a whole process on 1 and N
# threads, against bnlearn's read.csv + bn.fit and bn.fit alone when R and
# bnlearn are installed; one EM iteration on RECORDS/10 records with 20% of
# the cells missing against one `score` pass over the same file; and the
# Dask examples' byte paths on 4 workers (fit counts, score) against one
# thread of the tool. Medians of 3.
#
#   bench/learn_tables.sh [RECORDS [THREADS]]   (default 1000000, 8)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
nets=${BNPMML_NETWORKS:-$here/../../shared/networks}
records=${1:-1000000}
threads=${2:-8}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DBNPMML_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j6 --target bnpmml_records bnpmml_cli bnpmml_python \
  >/dev/null
tool=$build/cli/bnpmml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
net=$nets/alarm.pmml

now() { date +%s.%N; }
# The median of three runs of a command, in seconds.
median3() {
  t=""
  for i in 1 2 3; do
    s=$(now); "$@" >/dev/null 2>&1; e=$(now)
    t="$t $(echo "$e - $s" | bc)"
  done
  echo "$t" | tr ' ' '\n' | grep . | sort -n | sed -n 2p
}
ratio() { echo "scale=2; $1 / $2" | bc; }

"$build/bench/bnpmml_records" "$net" "$records" 1 complete > "$work/full.csv"
echo "alarm, $records complete records ($(du -m "$work/full.csv" | cut -f1) MB)"
one=$(median3 "$tool" fit "$net" "$work/full.csv" -o "$work/a.pmml" \
  --threads 1)
many=$(median3 "$tool" fit "$net" "$work/full.csv" -o "$work/a.pmml" \
  --threads "$threads")
echo "fit, whole process: 1 thread $one s, $threads threads $many s" \
  "($(ratio "$one" "$many")x)"

if Rscript -e 'library(bnlearn)' >/dev/null 2>&1; then
  Rscript - "$nets/alarm.bif" "$work/full.csv" <<'R' 2>/dev/null
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(bnlearn))
dag <- bn.net(read.bif(args[1]))
t0 <- proc.time()[["elapsed"]]
d <- read.csv(args[2], colClasses = "factor")
t1 <- proc.time()[["elapsed"]]
for (v in names(d)) d[[v]] <- factor(d[[v]], levels = dimnames(
  read.bif(args[1])[[v]]$prob)[[1]])
t2 <- proc.time()[["elapsed"]]
fitted <- bn.fit(dag, d)
t3 <- proc.time()[["elapsed"]]
cat(sprintf("bnlearn: read.csv %.2f s, bn.fit %.2f s\n", t1 - t0, t3 - t2))
R
fi

em=$((records / 10))
"$build/bench/bnpmml_records" "$net" "$em" 2 observed:0.8 > "$work/em.csv"
"$tool" fit "$net" "$work/em.csv" -o "$work/start.pmml" --missing available \
  >/dev/null 2>&1
iteration=$(median3 "$tool" fit "$work/start.pmml" "$work/em.csv" \
  -o "$work/b.pmml" --missing em --max-iterations 1 --threads 1)
score=$(median3 "$tool" score "$work/start.pmml" "$work/em.csv" \
  --target HR --threads 1)
echo "one EM iteration on $em records, 20% missing, 1 thread: $iteration s;" \
  "one score pass: $score s ($(ratio "$iteration" "$score")x)"

python=${PYTHON:-/usr/bin/python3}
if "$python" -c "import distributed" 2>/dev/null; then
  "$build/bench/bnpmml_records" "$net" "$records" 3 > "$work/score.csv"
  target=$(head -1 "$work/score.csv" | tr ',' '\n' | tail -1)
  score1=$(median3 "$tool" score "$net" "$work/score.csv" --target "$target" \
    --threads 1)
  echo "score of $records records (0.7 observed), 1 thread: $score1 s"
  PYTHONPATH=$build/python "$python" "$here/dask_bytes.py" "$net" \
    "$work/full.csv" "$work/score.csv" "$target" 4 2>/dev/null
fi
