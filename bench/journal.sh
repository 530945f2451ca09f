#!/usr/bin/env bash
# What putting the run journal's lines on disk one by one would cost (docs/scale.md says why it
# is not done): an unattended batch over small generated projects on a disk (not tmpfs, where
# fdatasync costs nothing), the run's time, and the time of as many fdatasync calls of appended
# lines on the same file system as the journal has end lines. Prints the medians and the share.
# Usage: bench/journal.sh BENCH_BUILD_DIR
# Environment (optional):
#   JOURNAL_PROJECTS  projects of the set (default 500), JOURNAL_ROUNDS rounds (default 3)
#   JOURNAL_ROOT      the folder on the disk to measure (default: the build folder)
set -euo pipefail
build=${1:-build-bench}
cd "$(dirname "$0")/.."
bin="$(cd "$build/bin" && pwd)"
projects=${JOURNAL_PROJECTS:-500}
rounds=${JOURNAL_ROUNDS:-3}
root=${JOURNAL_ROOT:-$(cd "$build" && pwd)}
work=$(mktemp -d "$root/kpj5-journal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/reports"
"$bin/kpj5samples" "$work/projects" --projects "$projects" --records 1 >/dev/null

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
runs=()
syncs=()
for ((round = 1; round <= rounds; round++)); do
  start=$(date +%s.%N)
  "$bin/kpj5host" --run-tool --projects "$work/projects" --reports "$work/reports" --quiet --progress never || true
  runs+=("$(echo "$(date +%s.%N) - $start" | bc)")
  # The lines that would be put on disk: the first, every end line and the last.
  lines=$(( $(grep -c $'^end\t' "$work/reports/升级报告/run-journal.log") + 2 ))
  syncs+=("$(python3 - "$work/sync-test" "$lines" <<'EOF'
import os, sys, time
path, count = sys.argv[1], int(sys.argv[2])
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o600)
line = b'x' * 250 + b'\n'
start = time.monotonic()
for _ in range(count):
    os.write(fd, line)
    os.fdatasync(fd)
print('%.4f' % (time.monotonic() - start))
os.close(fd)
os.remove(path)
EOF
)")
  echo "round $round: run ${runs[-1]} s; $lines journal lines put on disk one by one: ${syncs[-1]} s"
done
run=$(printf '%s\n' "${runs[@]}" | median)
sync=$(printf '%s\n' "${syncs[@]}" | median)
echo "median: run $run s, its journal's fdatasync calls $sync s ($(echo "scale=2; 100 * $sync / $run" | bc) % of the run)"
