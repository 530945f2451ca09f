#!/usr/bin/env bash
# Runs every benchmark of a benchmark build. Usage: scripts/bench.sh BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
cd "$(dirname "$0")/.."
shopt -s nullglob
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b"
done
for s in bench/*.sh; do
  echo "== $s"
  bash "$s" "$build"
done
