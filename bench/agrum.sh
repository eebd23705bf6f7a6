#!/bin/sh
# Our exact inference beside aGrUM's on the same queries, one process each
# (bench/README.md, "Beside aGrUM"): builds bnpmml_agrum_ours (Release) and
# agrum_compare (clang and libc++ against the aGrUM installed at AGRUM_DIR),
# draws QUERIES queries per network, times both sides and prints a table of
# microseconds per query, with how many answers agree (posteriors to 1e-9,
# the log of the MPE's probability to 1e-9). Ours beside aGrUM's variants
# of the posterior (see agrum_compare.cc) is our one posterior figure.
#
#   AGRUM_DIR=PREFIX bench/agrum.sh [QUERIES [NETWORK...]]
#     (default 200 queries; alarm hepar2 andes pathfinder munin diabetes;
#     WARMUP=20 untimed queries first; REPEAT=3 runs of each side, taking
#     turns, and the median of their figures; AGRUM_THREADS=1, 0 for
#     aGrUM's default of every core)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../build-bench}
nets=${BNPMML_NETWORKS:-$here/../../shared/networks}
: "${AGRUM_DIR:?set AGRUM_DIR to aGrUM's install prefix (bench/README.md)}"
count=${1:-200}
[ $# -gt 0 ] && shift
networks=${*:-alarm hepar2 andes pathfinder munin diabetes}
warmup=${WARMUP:-20}
threads=${AGRUM_THREADS:-1}
repeat=${REPEAT:-3}

cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DBNPMML_BUILD_BENCH=ON -DBNPMML_AGRUM_DIR="$AGRUM_DIR" >/dev/null
cmake --build "$build" -j6 --target bnpmml_agrum_ours agrum_compare >/dev/null
ours=$build/bench/bnpmml_agrum_ours
peer=$build/bench/agrum/agrum_compare
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The answers of question $1 that agree within 1e-9, of those of ours
# ($2, always the "posterior" or "mpe" lines) and the peer's ($3), and the
# largest difference seen.
agree() {
  awk -v q="$1" -v ref="$4" '
    FNR == 1 { file++ }
    file == 1 && $1 == ref { n = NF; for (i = 3; i <= NF; i++) a[$2, i] = $i;
                             size[$2] = NF; total++ }
    file == 2 && $1 == q {
      d = (NF == size[$2]) ? 0 : 1e300
      for (i = 3; i <= NF && d < 1e300; i++) {
        x = $i - a[$2, i]; if (x < 0) x = -x; if (x > d) d = x
      }
      if (d <= 1e-9) ok++; if (d > worst) worst = d; seen++
    }
    END { printf "%d/%d %.1e", ok, total, worst }' "$2" "$3"
}

# The median over the runs of field $2 of question $1's lines in files $3...
middle() {
  q=$1 field=$2
  shift 2
  cat "$@" | awk -v q="$q" -v f="$field" '$1 == q { print $f }' | sort -g |
    awk '{ v[NR] = $1 }
         END { if (NR % 2) print v[(NR + 1) / 2]
               else if (NR) print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One failed side gives a row that says why, and the next network.
fails() {
  echo "| $1 | $2 failed: $(head -c 200 "$3" | tr '\n|' '  ') | | | | | | |"
}

printf '| network | question | ours us/query | aGrUM us/query | ours / aGrUM | ours mean | aGrUM mean | answers agree (max diff) |\n'
printf '|---|---|---:|---:|---:|---:|---:|---|\n'
for n in $networks; do
  src=$nets/$n.bif
  if [ ! -f "$src" ]; then
    echo "| $n | (no $src) | | | | | | |"
    continue
  fi
  "$ours" gen "$src" "$count" 1 "$work/$n.xml" >"$work/$n.q"
  failed=
  r=0
  # The sides take turns, so that both see much the same load.
  while [ $r -lt "$repeat" ] && [ -z "$failed" ]; do
    r=$((r + 1))
    if ! "$ours" run "$work/$n.q" "$work/$n.ours" "$warmup" \
      >"$work/$n.ours.t$r" 2>"$work/$n.err"; then
      failed=ours
    elif ! "$peer" "$work/$n.q" "$work/$n.peer" "$warmup" "$threads" \
      >"$work/$n.peer.t$r" 2>"$work/$n.err"; then
      failed=aGrUM
    fi
  done
  if [ -n "$failed" ]; then
    fails "$n" "$failed" "$work/$n.err"
    continue
  fi
  for q in posterior posterior_all posterior_01 mpe; do
    base=${q%%_*}
    pm=$(middle "$q" 3 "$work/$n".peer.t*)
    [ -n "$pm" ] || continue
    om=$(middle "$base" 3 "$work/$n".ours.t*)
    oa=$(middle "$base" 4 "$work/$n".ours.t*)
    pa=$(middle "$q" 4 "$work/$n".peer.t*)
    printf '| %s | %s | %.1f | %.1f | %.3f | %.1f | %.1f | %s |\n' "$n" "$q" \
      "$om" "$pm" "$(echo "scale=4; $om / $pm" | bc)" "$oa" "$pa" \
      "$(agree "$q" "$work/$n.ours" "$work/$n.peer" "$base")"
  done
done
