#!/usr/bin/env bash
# Zip64 against real peers, beyond what the tests can afford. (1) The round trip of one entry
# over 4 GiB: create, test and extract with tarvozip and with Info-ZIP zip and unzip, each
# archive also read by the other side, the extracted file compared with the original, with the
# time and peak resident memory of every step. (2) The same entry archived by 7-Zip, bsdtar and
# Python's zipfile, tested by tarvozip, and tarvozip's archive tested by them. (3) 66,000
# entries archived by zip, 7-Zip, bsdtar and Python, listed and tested by tarvozip, and
# tarvozip's archive of them tested by unzip, 7-Zip and Python. Not part of the test run (it
# needs about 20 GB of free disk and takes half an hour); `make bench-zip64` runs it.
# Usage: bench/zip64/roundtrip.sh BUILD_DIR (apart from bench/*.sh, which `make bench` runs).
# SIZE (bytes, default 5 GiB) sets the entry's size; the data (an eighth text, the rest random
# bytes, so that the archive too passes 4 GiB and its central directory's offset needs Zip64)
# is made in a scratch folder under the system temp folder and removed at the end.
set -euo pipefail
build=${1:-build-bench}
size=${SIZE:-$((5 << 30))}
tarvozip=$(cd "$build/bin" && pwd)/tarvozip
for program in "$tarvozip" unzip zip 7z bsdtar python3 cmp bc /usr/bin/time; do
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
rm -rf "$work/out-zt" "$work/z.zip"
echo "every extracted file equals the original"

echo
echo "(2) the entry over 4 GiB and other writers and readers"
python_zip() {  # python_zip OUT PATH...: a deflated archive of the files, written by Python's zipfile
  python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for path in sys.argv[2:]:
        for folder, _, files in os.walk(path) if os.path.isdir(path) else [("", [], [path])]:
            for name in sorted(files): z.write(os.path.join(folder, name))' "$@"
}
python_test() { python3 -c 'import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).testzip() is None' "$1"; }
export -f python_zip python_test
for writer in "7z a -tzip -mx=1 -bd" "bsdtar --format zip -cf" "python_zip"; do
  name=${writer%% *}
  step "$name writes" "cd $work/in && $writer $work/peer.zip big.bin"
  step "tarvozip test ($name's archive)" "$tarvozip test $work/peer.zip"
  rm -f "$work/peer.zip"
done
step "7z t (tarvozip's archive)" "7z t -bd $work/t.zip"
step "bsdtar -xO (tarvozip's archive)" "bsdtar -xOf $work/t.zip | cmp - $work/in/big.bin"
step "python testzip (tarvozip's archive)" "python_test $work/t.zip"
rm -rf "$work/in" "$work/t.zip"

echo
echo "(3) more than 65,535 entries"
mkdir -p "$work/many"
(cd "$work/many" && python3 - <<'PY'
import os
open('a', 'w').write('even'); open('b', 'w').write('odd')
for d in range(50): os.mkdir('d%02d' % d)
for i in range(66000): os.link('ab'[i % 2], 'd%02d/f%d.txt' % (i % 50, i))  # links: quick to delete
PY
)
count() { "$tarvozip" list "$1" | grep -c 'txt	'; }
for writer in "zip -q -r" "7z a -tzip -bd" "bsdtar --format zip -cf" "python_zip"; do
  name=${writer%% *}
  step "$name writes 66,000" "cd $work/many && $writer $work/peer.zip d*"
  step "tarvozip test ($name's)" "$tarvozip test $work/peer.zip"
  echo "  tarvozip lists $(count "$work/peer.zip") entries"
  rm -f "$work/peer.zip"
done
step "tarvozip create of 66,000" "cd $work/many && $tarvozip create $work/t.zip d*"
step "unzip -tq (tarvozip's)" "unzip -tq $work/t.zip"
step "7z t (tarvozip's)" "7z t -bd $work/t.zip"
step "python testzip (tarvozip's)" "python_test $work/t.zip"
