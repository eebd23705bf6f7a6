#!/bin/sh
# Peak memory of a restore against that of the DOM parse alone, each in a
# process of its own, for real networks and generated documents; then the
# resident memory after 100 and after 10,000 restores of alarm in one parser.
#
#   bench/memory.sh [BUILD_DIR]       (default: build-bench beside this folder)
#
# Environment: BNPMML_NETWORKS (folder of NAME.pmml), REPEATS (default 10000).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
probe=$build/bench/bnpmml_memprobe
gen=$build/bench/bnpmml_gen
networks=${BNPMML_NETWORKS:-$here/../../shared/networks}
repeats=${REPEATS:-10000}
for tool in "$probe" "$gen"; do
  [ -x "$tool" ] || { echo "missing $tool: build with -DBNPMML_BUILD_BENCH=ON" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
for rows in 1000 10000 100000 1000000; do
  case $rows in
    1000) name=gen_1k ;; 10000) name=gen_10k ;;
    100000) name=gen_100k ;; 1000000) name=gen_1M ;;
  esac
  "$gen" --rows "$rows" -q -o "$work/$name.pmml"
done

peak() { "$probe" "$1" "$2" | sed -n 's/^peak_kib //p'; }

echo "| document | MB | parse peak MiB | restore peak MiB | restore / parse |"
echo "|---|---:|---:|---:|---:|"
set --
for doc in alarm andes munin diabetes; do
  if [ -f "$networks/$doc.pmml" ]; then set -- "$@" "$networks/$doc.pmml"; fi
done
for file in "$@" "$work"/gen_1k.pmml "$work"/gen_10k.pmml \
            "$work"/gen_100k.pmml "$work"/gen_1M.pmml; do
  parse=$(peak parse "$file")
  restore=$(peak restore "$file")
  size=$(wc -c < "$file")
  awk -v n="$(basename "$file" .pmml)" -v s="$size" -v p="$parse" -v r="$restore" \
    'BEGIN { printf "| %s | %.2f | %.1f | %.1f | %.2f |\n", n, s/1e6, p/1024, r/1024, r/p }'
done

alarm=$networks/alarm.pmml
if [ -f "$alarm" ]; then
  out=$("$probe" repeat "$alarm" 100 "$repeats")
  early=$(echo "$out" | sed -n 's/^rss_kib_after_100 //p')
  late=$(echo "$out" | sed -n "s/^rss_kib_after_$repeats //p")
  awk -v e="$early" -v l="$late" -v n="$repeats" \
    'BEGIN { printf "\nalarm in one parser: RSS %.1f MiB after 100 restores, %.1f MiB after %d (%.2fx)\n", e/1024, l/1024, n, l/e }'
fi
