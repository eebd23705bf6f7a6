#!/bin/sh
# Structure learning, whole processes of `bnpmml learn` (reading the CSV,
# the search, the fit, the PMML written; median of 5) on records drawn from
# alarm, beside bnlearn's algorithms alone on the data already loaded in R,
# when Rscript and bnlearn are installed: hill climbing on BIC (and the
# scores reached), TAN (and whether the trees agree) and the target's
# Markov blanket by IAMB with the adjusted-df tests at one alpha (and
# whether the blankets agree).
#
#   bench/learn.sh [RECORDS [TARGET]]   (default 100000 CATECHOL)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
nets=${BNPMML_NETWORKS:-$here/../../shared/networks}
records=${1:-100000}
target=${2:-CATECHOL}
cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DBNPMML_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j6 --target bnpmml_records bnpmml_cli >/dev/null
tool=$build/cli/bnpmml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/alarm.csv
"$build/bench/bnpmml_records" "$nets/alarm.pmml" "$records" 1 complete >"$data"

now() { date +%s.%N; }
median() { tr ' ' '\n' | grep . | sort -n | sed -n 3p; }

# The arcs of a learned network as "FROM TO" lines, sorted.
arcs() {
  "$tool" inspect "$1" | awk '
    /^Variable [0-9]+: / { v = $3 }
    /^  parents/ && $2 != "none" {
      sub(/^  parents +/, ""); n = split($0, p, ", ")
      for (i = 1; i <= n; i++) print p[i], v }' | sort
}

echo "bnpmml learn on $records alarm records, whole process (median of 5)"
for run in "hc:--structure hill-climb" \
           "tan:--structure tan --target $target" \
           "mb:--structure markov-blanket --target $target --alpha 0.01"; do
  name=${run%%:*}
  args=${run#*:}
  times=""
  for i in 1 2 3 4 5; do
    s=$(now)
    # shellcheck disable=SC2086
    "$tool" learn "$data" -o "$work/$name.pmml" $args -v 2>"$work/$name.err"
    e=$(now)
    times="$times $(echo "$e - $s" | bc)"
  done
  printf '%-4s %8.3f s  %s\n' "$name" "$(echo "$times" | median)" \
    "$(tail -1 "$work/$name.err")"
done
arcs "$work/tan.pmml" | grep -v "^$target " >"$work/ours_tan.txt"
"$tool" inspect "$work/mb.pmml" | awk '/^Variable [0-9]+: / { print $3 }' |
  grep -v "^$target\$" | sort | tr '\n' ' ' >"$work/ours_mb.txt"

if ! command -v Rscript >/dev/null ||
   ! Rscript -e 'library(bnlearn)' >/dev/null 2>&1; then
  echo "(no Rscript with bnlearn: the peer's figures are skipped)"
  exit 0
fi
echo
echo "bnlearn on the same data, the algorithm alone (median of 5)"
Rscript - "$data" "$target" "$work" <<'R'
suppressMessages(library(bnlearn))
a <- commandArgs(trailingOnly = TRUE)
d <- read.csv(a[1], colClasses = "factor", check.names = FALSE)
target <- a[2]
timed <- function(f) {
  t <- sapply(1:5, function(i) system.time(r <<- f())[["elapsed"]])
  list(time = median(t), result = r)
}
h <- timed(function() hc(d))
cat(sprintf("hc   %8.3f s  BIC %.3f, %d arcs\n", h$time,
            score(h$result, d, type = "bic"), narcs(h$result)))
tb <- timed(function() tree.bayes(d, target))
ta <- arcs(tb$result)
ta <- ta[ta[, "from"] != target, , drop = FALSE]
write.table(ta[order(ta[, 1], ta[, 2]), ], file.path(a[3], "peer_tan.txt"),
            row.names = FALSE, col.names = FALSE, quote = FALSE)
cat(sprintf("tan  %8.3f s\n", tb$time))
mb <- timed(function() learn.mb(d, target, method = "iamb", test = "mi-adf",
                                alpha = 0.01))
cat(paste(sort(mb$result), collapse = " "), " ",
    file = file.path(a[3], "peer_mb.txt"), sep = "")
cat(sprintf("mb   %8.3f s  blanket %s\n", mb$time,
            paste(sort(mb$result), collapse = " ")))
R
echo
# A tree has one arc per pair; compare them as undirected pairs.
pairs() { awk '{ if ($1 < $2) print $1, $2; else print $2, $1 }' "$1" | sort; }
if [ "$(pairs "$work/ours_tan.txt")" = "$(pairs "$work/peer_tan.txt")" ]; then
  echo "TAN: the same tree"
else
  echo "TAN: the trees differ"
fi
if [ "$(sort "$work/ours_mb.txt" | tr -s ' ')" = \
     "$(sort "$work/peer_mb.txt" | tr -s ' ')" ]; then
  echo "Markov blanket: the same variables ($(cat "$work/ours_mb.txt"))"
else
  echo "Markov blanket: ours $(cat "$work/ours_mb.txt"), bnlearn's" \
    "$(cat "$work/peer_mb.txt")"
fi
