#!/usr/bin/env bash
# Extraction speed of tarvozip against Info-ZIP unzip followed by a sync of the output's file
# system (`sync -f`: the durability tarvozip has, every file on disk when it returns, without
# waiting for the rest of the machine's dirty data as a plain `sync` would). Three sets, plain
# and ZipCrypto: (a) about 200 MB in about 2000 mixed files, (b) 20000 files of about 1 KB,
# (c) one 200 MB compressible file. The programs take turns in each round, pinned to the same
# cores, on tmpfs (the disk takes no part), after one run whose output is compared with unzip's.
# Prints per set the min and median seconds of each program, and the ratio tarvozip / (unzip +
# sync) of each round (min and median) against its goal: at most 0.80 for the small files, at
# most 0.68 for the mixed and the large set. Met or missed is judged on the median, and the
# last line names the sets whose goal tarvozip missed.
# Usage: bench/extract.sh BUILD_DIR [ROUNDS]   (5 rounds unless told)
# Environment (optional):
#   BASELINE      the build folder of an earlier tarvozip, timed in the same rounds
#   EXTRACT_CPUS  the cores every run is pinned to (default 2)
#   EXTRACT_ROOT  the folder the sets are made in (default /dev/shm when it is tmpfs)
#   EXTRACT_SETS  the sets to run (default "mixed small large")
#   KEEP=1        keep the sets for the next run (about 1.2 GB; removed at the end otherwise)
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-5}
cpus=${EXTRACT_CPUS:-2}
sets=${EXTRACT_SETS:-"mixed small large"}
tarvozip=$(cd "$build/bin" && pwd)/tarvozip
baseline=
[ -z "${BASELINE:-}" ] || baseline=$(cd "$BASELINE/bin" && pwd)/tarvozip
for program in "$tarvozip" $baseline unzip zip python3 taskset bc; do
  command -v "$program" >/dev/null || { echo "extract.sh needs $program" >&2; exit 1; }
done
root=${EXTRACT_ROOT:-}
if [ -z "$root" ]; then
  root=${TMPDIR:-/tmp}
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && root=/dev/shm
fi
[ "$(stat -f -c %T "$root")" = tmpfs ] || echo "note: $root is not tmpfs; the disk takes part" >&2
work=$root/tarvo-extract-bench
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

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

[ -f "$work/.ready" ] || { echo "building the sets in $work"; make_sets; }

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }

# The extraction of one program into a fresh output folder: ARCHIVE VARIANT PROGRAM, where
# PROGRAM is "unzip" or the path of a tarvozip.
extract() {
  local archive=$1 variant=$2 program=$3
  if [ "$program" = unzip ]; then
    local pw=()
    [ "$variant" = plain ] || pw=(-P benchpw)
    taskset -c "$cpus" unzip -qo "${pw[@]}" "$archive" -d "$work/out" && taskset -c "$cpus" sync -f "$work/out"
  else
    local pw=()
    [ "$variant" = plain ] || pw=(--passphrase benchpw)
    taskset -c "$cpus" "$program" extract "${pw[@]}" "$archive" "$work/out"
  fi
}
# Seconds of one extraction, the output folder fresh and the file system settled.
timed() {
  rm -rf "$work/out"
  sync -f "$work"
  local start end
  start=$(now)
  extract "$@" >/dev/null
  end=$(now)
  rm -rf "$work/out"
  echo "$end - $start" | bc -l
}

programs=(unzip "$tarvozip")
names=("unzip+sync" "tarvozip")
[ -z "$baseline" ] || { programs+=("$baseline"); names+=("baseline"); }
echo "pinned to cores $cpus; sets on $(stat -f -c %T "$work") in $work; $rounds rounds, programs taking turns"
[ -z "$baseline" ] || echo "baseline: $baseline"
printf "%-13s %-11s %8s %8s   %-26s %s\n" "set" "program" "min s" "median s" "ratio to unzip+sync" "goal"
missed=()
for set in $sets; do
  goal=0.68
  [ "$set" = small ] && goal=0.80
  for variant in plain crypt; do
    archive="$work/$set.zip"
    [ "$variant" = plain ] || archive="$work/$set-crypt.zip"
    cat "$archive" >/dev/null
    # What tarvozip writes is what unzip writes (a fast wrong extraction would mean nothing).
    for program in "${programs[@]:1}"; do
      extract "$archive" "$variant" "$program" >/dev/null
      mv "$work/out" "$work/ours"
      extract "$archive" "$variant" unzip >/dev/null
      diff -r -q "$work/out" "$work/ours" >/dev/null || { echo "$program extracts $set/$variant unlike unzip" >&2; exit 1; }
      rm -rf "$work/out" "$work/ours"
    done
    seconds=()
    for ((r = 0; r < rounds; r++)); do
      # Each round starts with the next program, so that none always runs first.
      for ((k = 0; k < ${#programs[@]}; k++)); do
        i=$(((k + r) % ${#programs[@]}))
        seconds[$i]+="$(timed "$archive" "$variant" "${programs[$i]}") "
      done
    done
    read -r -a theirs <<<"${seconds[0]}"
    for ((i = 0; i < ${#programs[@]}; i++)); do
      read -r -a times <<<"${seconds[$i]}"
      label=""
      [ "$i" -gt 0 ] || label="$set/$variant"
      line=$(printf "%-13s %-11s %8.3f %8.3f" "$label" "${names[$i]}" "$(minimum "${times[@]}")" "$(median "${times[@]}")")
      if [ "$i" -gt 0 ]; then
        ratios=()
        for ((r = 0; r < rounds; r++)); do ratios+=("$(echo "${times[$r]} / ${theirs[$r]}" | bc -l)"); done
        ratio=$(median "${ratios[@]}")
        verdict=met
        [ "$(echo "$ratio <= $goal" | bc -l)" = 1 ] || verdict=MISSED
        [ "$i" -gt 1 ] || [ "$verdict" = met ] || missed+=("$set/$variant")
        line+=$(printf "   min %4.2f  median %4.2f    <= %s %s" "$(minimum "${ratios[@]}")" "$ratio" "$goal" "$verdict")
      fi
      echo "$line"
    done
  done
done
if [ ${#missed[@]} -eq 0 ]; then echo "tarvozip met every goal"; else echo "tarvozip missed the goal of: ${missed[*]}"; fi
