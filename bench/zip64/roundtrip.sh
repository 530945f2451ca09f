#!/usr/bin/env bash
# The Zip64 round trip of one entry over 4 GiB: create, test and extract with tarvozip and with
# Info-ZIP zip and unzip, each archive also read by the other side, the extracted file compared
# with the original. Prints the time and peak resident memory of every step. Not part of the
# test run (it writes about 27 GB); `make bench-zip64` runs it.
# Usage: bench/zip64/roundtrip.sh BUILD_DIR (apart from bench/*.sh, which `make bench` runs).
# SIZE (bytes, default 5 GiB) sets the entry's size; the data (an eighth text, the rest random
# bytes, so that the archive too passes 4 GiB and its central directory's offset needs Zip64)
# is made in a scratch folder under the system temp folder and removed at the end.
set -euo pipefail
build=${1:-build-bench}
size=${SIZE:-$((5 << 30))}
tarvozip=$(cd "$build/bin" && pwd)/tarvozip
for program in "$tarvozip" unzip zip python3 cmp /usr/bin/time; do
  command -v "$program" >/dev/null || { echo "roundtrip.sh needs $program" >&2; exit 1; }
done
work=${TMPDIR:-/tmp}/tarvo-zip64-bench
rm -rf "$work"
mkdir -p "$work/in"
trap 'rm -rf "$work"' EXIT

echo "making a file of $size bytes in $work"
python3 - "$work/in/big.bin" "$size" <<'PY'
import os, random, sys
path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(64)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(5000)]
corpus = ' '.join(rng.choice(words) for _ in range(2 << 20)).encode()[:8 << 20]
with open(path, 'wb') as f:
    left = size
    while left > 0:
        n = min(left, 1 << 20)
        start = rng.randint(0, len(corpus) - n // 8)
        f.write((corpus[start:start + n // 8] + os.urandom(n - n // 8))[:n])
        left -= n
PY

step() {
  local name=$1; shift
  sync
  /usr/bin/time -f "%e %M" -o "$work/.time" bash -c "$*" >/dev/null
  read -r t m <"$work/.time"
  printf "%-34s %9.1fs %9.1f MB\n" "$name" "$t" "$(echo "$m / 1024" | bc -l)"
}

printf "%-34s %10s %12s\n" "step" "time" "peak memory"
step "tarvozip create" "cd $work/in && $tarvozip create $work/t.zip big.bin"
step "zip -q" "cd $work/in && zip -q $work/z.zip big.bin"
ls -l "$work/t.zip" "$work/z.zip" | awk '{print "  " $9 ": " $5 " bytes"}'
step "tarvozip test" "$tarvozip test $work/t.zip"
step "unzip -tq" "unzip -tq $work/z.zip"
step "tarvozip test (zip's archive)" "$tarvozip test $work/z.zip"
step "unzip -tq (tarvozip's archive)" "unzip -tq $work/t.zip"
"$tarvozip" list "$work/z.zip" | awk -F'\t' '{print "  zip'\''s entry as tarvozip lists it: " $1 ", " $2 " bytes, " $3 " stored"}'
step "tarvozip extract" "$tarvozip extract $work/t.zip $work/out-t"
cmp "$work/in/big.bin" "$work/out-t/big.bin"
rm -rf "$work/out-t"
step "unzip -qo + sync" "unzip -qo $work/z.zip -d $work/out-z && sync"
cmp "$work/in/big.bin" "$work/out-z/big.bin"
rm -rf "$work/out-z"
step "tarvozip extract (zip's archive)" "$tarvozip extract $work/z.zip $work/out-tz"
cmp "$work/in/big.bin" "$work/out-tz/big.bin"
rm -rf "$work/out-tz"
step "unzip -qo + sync (tarvozip's)" "unzip -qo $work/t.zip -d $work/out-zt && sync"
cmp "$work/in/big.bin" "$work/out-zt/big.bin"
echo "every extracted file equals the original"
