#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for SECONDS
# seconds on its seed corpus; with ZIP_RUNS, the archive target runs that many inputs instead
# (spread over the machine's cores) and the others for SECONDS each. Fails when no target was
# built or a target fails. Usage: scripts/fuzz.sh BUILD_DIR SECONDS [ZIP_RUNS]
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
zip_runs=${3:-}
cd "$(dirname "$0")/.."
build=$(realpath -m "$build")

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVO_BUILD_FUZZ=ON -DTARVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzzers

shopt -s nullglob
targets=("$build"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target was built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  target=$(realpath "$target")
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  options=(-print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/")
  if [ "$name" = fuzz_zip ] && [ -n "$zip_runs" ]; then
    jobs=$(nproc)
    echo "== $name for $zip_runs inputs in $jobs jobs"
    rm -f "$build"/fuzz-*.log
    (cd "$build" && "$target" "${options[@]}" -runs=$(((zip_runs + jobs - 1) / jobs)) \
      -jobs="$jobs" -workers="$jobs" "$corpus")
    # The jobs' figures added up: inputs run, and inputs a second over all workers.
    cat "$build"/fuzz-*.log | grep -E "^stat::(number_of_executed_units|average_exec_per_sec)" \
      | awk '{ s[$1] += $2 } END { for (k in s) print k, s[k] }'
  else
    echo "== $name for ${seconds}s"
    "$target" "${options[@]}" -max_total_time="$seconds" "$corpus"
  fi
done
