#!/usr/bin/env bash
# The memory of reading models and opening projects: the peaks (maximum resident set, from
# /usr/bin/time -v) of the engine reading a model file in a process of its own, of the host's
# opening of a project of 100,000 records per dictionary table (host_open_peak: extraction,
# reading, migrations), and of unattended batches of such projects (kpj5host --run-tool), each
# the least and the median of five runs, pinned and on tmpfs. Goals: the engine's peak beyond
# the same program's with a tiny model at most 1.2 times the file's size; the host's opening at
# most 2.5 times the project's model file. The batch's peak is printed per project.
# Usage: bench/memory.sh BENCH_BUILD_DIR [OLD_BENCH_BUILD_DIR]
#   With an old build (one that has host_open_peak: this file's bench/*.cpp and *.cmake built
#   into it), both are measured side by side, alternately.
# Environment (optional): MEMORY_CPUS, the cores the runs are pinned to (default 0-3).
set -euo pipefail
build=${1:-build-bench}
old=${2:-}
cd "$(dirname "$0")/.."
bin="$(cd "$build/bin" && pwd)"
oldbin=${old:+"$(cd "$old/bin" && pwd)"}
cpus=${MEMORY_CPUS:-0-3}
runs=5

root=${TMPDIR:-/tmp}
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then root=/dev/shm; fi
work=$(mktemp -d "$root/kpj5-memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$TMPDIR"

# The peak resident set of a command, in KiB.
peak() {
  taskset -c "$cpus" /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>&1 || {
    echo "failed: $*" >&2
    cat "$work/out" >&2
    exit 1
  }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time"
}
least() { printf '%s\n' "$@" | sort -n | head -1; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

# The files: a project of 100,000 records and its model, the engine benchmark's model of one
# table of a million records, and a tiny model for the programs' own memory.
"$bin/kpj5samples" "$work/set1" --projects 1 --records 100000 >/dev/null
"$bin/kpj5samples" "$work/set3" --projects 3 --records 100000 >/dev/null
"$bin/kpj5samples" "$work/tiny" --projects 1 --records 10 >/dev/null
project=$(find "$work/set1" -name '*.KPJ5' | head -1)
"$bin/tarvozip" extract "$project" "$work/unit" >/dev/null
"$bin/tarvozip" extract "$(find "$work/tiny" -name '*.KPJ5' | head -1)" "$work/tinymodel" >/dev/null
"$bin/bench_engine_load" make "$work/one.RDM"
unit=$(find "$work/unit" -name '*.RDM' | head -1)
tiny=$(find "$work/tinymodel" -name '*.RDM' | head -1)

# A host of one build: the programs linked into a folder of their own.
host_of() {  # bin folder, host folder
  mkdir -p "$2"
  for file in kpj5host libUpdateTest.so libRDMEngine.so libTarvoRuntime.so; do
    ln "$1/$file" "$2/$file" 2>/dev/null || cp "$1/$file" "$2/$file"
  done
  cp -r "$1/migrations" "$2/migrations"
}
batch() {  # host folder, projects folder
  rm -rf "$work/reports" && mkdir -p "$work/reports"
  peak "$1/kpj5host" --run-tool --quiet --projects "$2" --reports "$work/reports"
}

builds=(new)
declare -A binof=([new]="$bin")
if [ -n "$oldbin" ]; then builds=(old new) binof[old]="$oldbin"; fi
for b in "${builds[@]}"; do host_of "${binof[$b]}" "$work/host-$b"; done

declare -A results
for round in $(seq "$runs"); do
  # Alternate which build goes first.
  order=("${builds[@]}")
  if [ $((round % 2)) -eq 0 ] && [ ${#builds[@]} -eq 2 ]; then order=(new old); fi
  for b in "${order[@]}"; do
    p=${binof[$b]}
    results[$b,tiny]+=" $(peak "$p/bench_engine_load" read "$tiny")"
    results[$b,unit]+=" $(peak "$p/bench_engine_load" read "$unit")"
    results[$b,one]+=" $(peak "$p/bench_engine_load" read "$work/one.RDM")"
    results[$b,open]+=" $(peak "$p/host_open_peak" "$project" "$p/migrations")"
    results[$b,batch1]+=" $(batch "$work/host-$b" "$work/set1")"
    results[$b,batch3]+=" $(batch "$work/host-$b" "$work/set3")"
  done
done

unitsize=$(stat -c %s "$unit")
onesize=$(stat -c %s "$work/one.RDM")
echo "pinned to cores $cpus, on $(stat -f -c %T "$work"); least and median of $runs runs"
echo "files: the project's model $(mib $((unitsize / 1024))), a table of a million records $(mib $((onesize / 1024)))"
for b in "${builds[@]}"; do
  # shellcheck disable=SC2086
  {
    base=$(median ${results[$b,tiny]})
    echo "== $b"
    for kind in unit one; do
      size=$unitsize
      [ "$kind" = one ] && size=$onesize
      l=$(least ${results[$b,$kind]}) m=$(median ${results[$b,$kind]})
      awk -v l="$l" -v m="$m" -v b="$base" -v s="$size" -v k="$kind" 'BEGIN {
        printf "engine reading %s: peak %.1f MiB (median %.1f), beyond a tiny model'"'"'s %.1f MiB: %.2f times the file (goal at most 1.20): %s\n",
          (k == "unit" ? "the project'"'"'s model" : "the table of a million records"), l / 1024, m / 1024, b / 1024,
          (m - b) * 1024 / s, (m - b) * 1024 / s <= 1.2 ? "met" : "NOT MET" }'
    done
    l=$(least ${results[$b,open]}) m=$(median ${results[$b,open]})
    awk -v l="$l" -v m="$m" -v s="$unitsize" 'BEGIN {
      printf "the host opening the project: peak %.1f MiB (median %.1f): %.2f times its model file (goal at most 2.50): %s\n",
        l / 1024, m / 1024, m * 1024 / s, m * 1024 / s <= 2.5 ? "met" : "NOT MET" }'
    for n in 1 3; do
      l=$(least ${results[$b,batch$n]}) m=$(median ${results[$b,batch$n]})
      awk -v l="$l" -v m="$m" -v s="$unitsize" -v n="$n" 'BEGIN {
        printf "a batch of %d such project%s: peak %.1f MiB (median %.1f): %.2f times a model file\n",
          n, (n > 1 ? "s" : ""), l / 1024, m / 1024, m * 1024 / s }'
    done
  }
done
