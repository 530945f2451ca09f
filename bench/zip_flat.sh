#!/usr/bin/env bash
# tarvozip in flat memory: list, test, extract and create of archives of 1.5 to 2 GB in two
# shapes, (a) one entry of 2 GiB and (b) 65,536 entries of 32 KiB, against Info-ZIP unzip and zip
# (the same archives, made by zip). The data deflates to about half: text and random bytes. Prints the best time of each, the ratio (theirs / ours) and our
# peak resident memory against the goals: at most 32 MB for every command whatever the size of
# the archive or of its entries; extraction as fast as before reading went flat (1.4 to 1.7
# times unzip followed by sync, for tarvozip has every file on disk when it returns).
# Usage: bench/zip_flat.sh BUILD_DIR [ROUNDS]. The data is made in a scratch folder under the
# system temp folder and removed at the end; KEEP=1 keeps it for the next run.
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-3}
tarvozip=$(cd "$build/bin" && pwd)/tarvozip
for program in "$tarvozip" unzip zip python3 /usr/bin/time bc; do
  command -v "$program" >/dev/null || { echo "zip_flat.sh needs $program" >&2; exit 1; }
done
work=${TMPDIR:-/tmp}/tarvo-flat-bench
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

if [ ! -f "$work/.ready" ]; then
  echo "making the data in $work"
  mkdir -p "$work/large" "$work/small"
  python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
rng = random.Random(2025)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(5000)]
corpus = ' '.join(rng.choice(words) for _ in range(2 << 20)).encode()[:8 << 20]
def block(size):
    # half text, half random bytes: deflates to about half
    start = rng.randint(0, len(corpus) - size)
    return corpus[start:start + size // 2] + os.urandom(size - size // 2)
with open(os.path.join(work, 'large', 'big.bin'), 'wb') as f:
    for _ in range(2048): f.write(block(1 << 20))
for i in range(65536):
    folder = os.path.join(work, 'small', 'd%03d' % (i % 256))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'f%05d.bin' % i), 'wb') as f: f.write(block(32768))
PY
  for set in large small; do (cd "$work/$set" && zip -q -r "$work/$set.zip" .); done
  ls -l "$work/large.zip" "$work/small.zip"
  touch "$work/.ready"
fi

# "SECONDS PEAK_KB" of the best of the rounds (peak of that round) of a shell command, the
# output folder fresh and the disk settled.
measure() {
  local best="" peak="" r
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" "$work/new.zip"; sync
    /usr/bin/time -f "%e %M" -o "$work/.time" bash -c "$1" >/dev/null
    read -r t m <"$work/.time"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; peak=$m; fi
  done
  rm -rf "$work/out" "$work/new.zip"
  echo "$best $peak"
}

printf "%-16s %-22s %9s %9s %7s %10s %10s\n" "set/command" "against" "theirs" "tarvozip" "ratio" "peak MB" "goal MB"
for set in large small; do
  archive="$work/$set.zip"
  cat "$archive" >/dev/null
  rows=(
    "list|unzip -l|unzip -l $archive|$tarvozip list $archive"
    "test|unzip -tq|unzip -tq $archive|$tarvozip test $archive"
    "extract|unzip -qo + sync|unzip -qo $archive -d $work/out && sync|$tarvozip extract $archive $work/out"
    "create|zip -q -r|cd $work/$set && zip -q -r $work/new.zip .|cd $work/$set && $tarvozip create $work/new.zip ."
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r command against theirs ours <<<"$row"
    read -r t _ <<<"$(measure "$theirs")"
    read -r o peak <<<"$(measure "$ours")"
    ratio=-
    [ "$(echo "$o > 0" | bc -l)" = 1 ] && ratio=$(printf "%.2f" "$(echo "$t / $o" | bc -l)")
    printf "%-16s %-22s %8.2fs %8.2fs %7s %10.1f %10s\n" "$set/$command" "$against" "$t" "$o" "$ratio" \
      "$(echo "$peak / 1024" | bc -l)" "<= 32"
  done
done
echo "extraction goal: ratio 1.4 to 1.7 (before reading went flat)"
