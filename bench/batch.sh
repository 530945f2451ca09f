#!/usr/bin/env bash
# Batch runs over 1,000 and 2,000 generated unit projects, unattended and interactive: time per
# project, the 2,000/1,000 ratio, peak memory, and the ratio of a whole run to its floor (unzip
# of every archive plus the sqlite3 shell loading every model).
# Usage: bench/batch.sh BENCH_BUILD_DIR [RECORDS]
set -euo pipefail
build=${1:-build-bench}
records=${2:-100}
bin="$(cd "$build/bin" && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/kpj5-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

value() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for n in 1000 2000; do
  "$bin/kpj5samples" "$work/p$n" --projects "$n" --records "$records" >/dev/null
done

declare -A seconds
for mode in unattended interactive; do
  for n in 1000 2000; do
    rm -rf "$work/r" && mkdir -p "$work/r"
    line=$("$bin/bench_batch_run" "$work/p$n" "$work/r" "$mode")
    echo "$mode $n: $line"
    seconds[$mode$n]=$(echo "$line" | value seconds)
  done
  echo "$mode ratio 2000/1000: $(ratio "${seconds[${mode}2000]}" "${seconds[${mode}1000]}")"
done

# The floor: every archive unpacked and every model loaded by the standard tools.
start=$(date +%s.%N)
for archive in $(find "$work/p1000" -type f -iname '*.kpj5' -o -type f -iname '*.dwr3'); do
  rm -rf "$work/x" && mkdir "$work/x"
  unzip -qo "$archive" -d "$work/x"
  for model in $(find "$work/x" -iname '*.rdm'); do
    sqlite3 :memory: ".restore '$model'" "SELECT count(*) FROM sqlite_master;" >/dev/null
  done
done
floor=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.2f", a - b }')
echo "floor 1000 (unzip + sqlite3 per project): ${floor}s"
echo "unattended run / floor: $(ratio "${seconds[unattended1000]}" "$floor")"
