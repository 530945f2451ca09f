#!/usr/bin/env bash
# Extraction speed of tarvozip against Info-ZIP unzip followed by sync (the same durability:
# tarvozip has every file on disk when it returns). Three sets, plain and ZipCrypto:
#   (a) about 200 MB in about 2000 mixed files, (b) 20000 files of about 1 KB,
#   (c) one 200 MB compressible file.
# Usage: bench/extract.sh BUILD_DIR [ROUNDS]. The sets are built once in a scratch folder under
# the system temp folder and kept for later runs (remove it to rebuild).
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-3}
tarvozip=$(cd "$build/bin" && pwd)/tarvozip
for program in "$tarvozip" unzip zip python3; do
  command -v "$program" >/dev/null || { echo "extract.sh needs $program" >&2; exit 1; }
done
work=${TMPDIR:-/tmp}/tarvo-extract-bench
mkdir -p "$work"

make_sets() {
  python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(2024)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(5000)]
def text(size):
    out, n = [], 0
    while n < size:
        line = ' '.join(rng.choice(words) for _ in range(12)) + ' %d;%d\n' % (rng.randint(0, 99999), rng.randint(0, 999))
        out.append(line); n += len(line)
    return ''.join(out).encode()[:size]
corpus = text(8 << 20)
def slice_of(size):
    start = rng.randint(0, len(corpus) - size)
    return corpus[start:start + size]
def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f: f.write(data)
# (a) mixed: mostly text, some numeric records, some incompressible
total, i = 0, 0
while total < 200 << 20:
    size = min(int(rng.lognormvariate(11.0, 1.0)), 4 << 20)
    kind = rng.random()
    if kind < 0.7: data = slice_of(size)
    elif kind < 0.9: data = b''.join(b'%08d,%06.2f,%d\n' % (rng.randint(0, 10**8), rng.random() * 1000, rng.randint(0, 9)) for _ in range(size // 24))
    else: data = os.urandom(size)
    write(os.path.join(work, 'mixed', 'd%02d' % (i % 40), 'f%05d.dat' % i), data)
    total += len(data); i += 1
# (b) small files
for i in range(20000):
    write(os.path.join(work, 'small', 'd%03d' % (i % 100), 'f%05d.txt' % i), slice_of(rng.randint(800, 1200)))
# (c) one large compressible file
os.makedirs(os.path.join(work, 'large'), exist_ok=True)
with open(os.path.join(work, 'large', 'big.txt'), 'wb') as f:
    for _ in range(25): f.write(corpus)
PY
  for set in mixed small large; do
    (cd "$work/$set" && zip -q -r "$work/$set.zip" . && zip -q -r -P benchpw "$work/$set-crypt.zip" .)
  done
  touch "$work/.ready"
}

[ -f "$work/.ready" ] || { echo "building the sets in $work (once)"; make_sets; }

now() { date +%s.%N; }
# Best time of the command over the rounds, the output folder fresh and the disk settled.
best() {
  local best=""
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out"; sync
    local start end t
    start=$(now); "$@" >/dev/null; end=$(now)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  rm -rf "$work/out"
  echo "$best"
}
unzip_sync() { unzip -qo "$@" -d "$work/out" && sync; }

printf "%-14s %10s %10s %8s\n" "set" "unzip+sync" "tarvozip" "ratio"
for set in mixed small large; do
  for variant in plain crypt; do
    if [ $variant = plain ]; then archive="$work/$set.zip"; pw=(); upw=(); else archive="$work/$set-crypt.zip"; pw=(--passphrase benchpw); upw=(-P benchpw); fi
    cat "$archive" >/dev/null
    u=$(best unzip_sync "${upw[@]}" "$archive")
    t=$(best "$tarvozip" extract "${pw[@]}" "$archive" "$work/out")
    printf "%-14s %9.3fs %9.3fs %8.2f\n" "$set/$variant" "$u" "$t" "$(echo "$u / $t" | bc -l)"
  done
done
