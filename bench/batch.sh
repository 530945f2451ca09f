#!/usr/bin/env bash
# An unattended batch run (kpj5host --run-tool with an UpdateTest.ini beside it) side by side
# with its floor (bench/floor/batch.sh: unzip and the sqlite3 shell doing the same steps), on
# benchmark sets of three sizes, alternately and pinned to the same cores, on tmpfs. Prints
# each round, the medians and the ratio run / floor against its goal.
# Usage: bench/batch.sh BENCH_BUILD_DIR
# Environment (optional):
#   BATCH_SIZES   "RECORDS:PROJECTS ..." (default "100:1000 10000:100 100000:10": the large
#                 sizes with fewer projects, so that a round stays within a minute or two)
#   BATCH_ROUNDS  rounds per size (default 3)
#   BATCH_CPUS    the cores both runs are pinned to (default 0-3)
#   BATCH_SAMPLES the program that writes the benchmark sets (default: the build's kpj5samples)
set -euo pipefail
build=${1:-build-bench}
cd "$(dirname "$0")/.."
bench="$(pwd)/bench"
bin="$(cd "$build/bin" && pwd)"
sizes=${BATCH_SIZES:-"100:1000 10000:100 100000:10"}
rounds=${BATCH_ROUNDS:-3}
cpus=${BATCH_CPUS:-0-3}
samples=${BATCH_SAMPLES:-$bin/kpj5samples}
goal=1.20

# tmpfs, so that the disk takes no part in either run.
root=${TMPDIR:-/tmp}
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then root=/dev/shm; fi
[ "$(stat -f -c %T "$root")" = tmpfs ] || echo "note: $root is not tmpfs; the disk takes part" >&2
work=$(mktemp -d "$root/kpj5-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The host of the run: the programs linked into a folder of their own with the INI beside them.
host="$work/host"
mkdir -p "$host"
for file in kpj5host libUpdateTest.so libRDMEngine.so libTarvoRuntime.so; do
  ln "$bin/$file" "$host/$file" 2>/dev/null || cp "$bin/$file" "$host/$file"
done
cp -r "$bin/migrations" "$host/migrations"
# The tool's and the host's working folders go to the temp folder: tmpfs too.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -m 700 "$XDG_RUNTIME_DIR" "$TMPDIR"

seconds() { date +%s.%N; }
elapsed() { awk -v a="$(seconds)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command pinned to the cores; `measured` then prints its wall seconds, its CPU seconds
# (user and system, its children included) and its peak memory in MB.
measure() { taskset -c "$cpus" /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@"; }
measured() { awk '{ printf "%.3f %.3f %.1f", $1, $2 + $3, $4 / 1024 }' "$work/time"; }

run_tool() {  # projects folder, reports folder
  rm -rf "$2" && mkdir -p "$2"
  printf '[PathConfig]\r\nLogPath=%s\r\nUpdateFilePath=%s\r\n' "$2" "$1" >"$host/UpdateTest.ini"
  local status=0
  measure "$host/kpj5host" --run-tool </dev/null >"$work/run.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ ! -f "$2/升级报告/升级报告.txt" ]; then
    echo "the unattended run failed (exit $status):" >&2
    cat "$work/run.log" >&2
    exit 1
  fi
  measured
}

run_floor() {  # projects folder, work folder
  rm -rf "$2"
  measure bash "$bench/floor/batch.sh" "$1" "$bin/migrations/unit" "$2" >/dev/null
  measured
}

echo "pinned to cores $cpus; work folder on $(stat -f -c %T "$work"); $rounds rounds per size"
for size in $sizes; do
  records=${size%%:*}
  projects=${size##*:}
  set_folder="$work/p$records"
  start=$(seconds)
  "$samples" "$set_folder" --projects "$projects" --records "$records" >/dev/null
  echo "== $projects projects of $records records per table (written in $(elapsed "$start") s," \
    "$(du -sm "$set_folder" | cut -f1) MB)"
  runs=() run_cpus=() floors=() floor_cpus=()
  for round in $(seq "$rounds"); do
    # Alternate which goes first, so that neither always meets a warm or a cold machine.
    if [ $((round % 2)) -eq 1 ]; then
      run=$(run_tool "$set_folder" "$work/reports")
      floor=$(run_floor "$set_folder" "$work/floor")
    else
      floor=$(run_floor "$set_folder" "$work/floor")
      run=$(run_tool "$set_folder" "$work/reports")
    fi
    read -r run_wall run_cpu run_rss <<<"$run"
    read -r floor_wall floor_cpu floor_rss <<<"$floor"
    runs+=("$run_wall") run_cpus+=("$run_cpu") floors+=("$floor_wall") floor_cpus+=("$floor_cpu")
    echo "   round $round: run $run_wall s (CPU $run_cpu s, peak $run_rss MB)," \
      "floor $floor_wall s (CPU $floor_cpu s, peak $floor_rss MB)"
  done
  rm -rf "$work/reports" "$work/floor" "$set_folder"
  awk -v r="$(median "${runs[@]}")" -v f="$(median "${floors[@]}")" -v rc="$(median "${run_cpus[@]}")" \
    -v fc="$(median "${floor_cpus[@]}")" -v n="$projects" -v g="$goal" 'BEGIN {
    printf "   median: run %.2f s (%.2f ms per project), floor %.2f s (%.2f ms per project)\n", r, r * 1000 / n, f, f * 1000 / n
    printf "   run / floor %.2f (goal at most %.2f): %s; in CPU time %.2f\n", r / f, g, r / f <= g ? "met" : "NOT MET", rc / fc
  }'
done
