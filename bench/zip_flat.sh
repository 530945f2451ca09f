#!/usr/bin/env bash
# tarvozip in flat memory: list, test, extract and create of archives of 1.5 to 2 GB in two
# shapes, (a) one entry of 2 GiB and (b) 65,536 entries of 32 KiB, against Info-ZIP unzip and zip
# (the same archives, made by zip). The data deflates to about half: text and random bytes.
# The programs take turns in each round, pinned to the same cores. Prints per command the min
# and median seconds of each, the ratio tarvozip / theirs of each round (min and median), and
# the largest peak resident memory of tarvozip's rounds, against the goals: at most 32 MB for
# every command whatever the size of the archive or of its entries; extraction at least 1.4
# times as fast as unzip followed by a sync of the output's file system (`sync -f`; tarvozip has
# every file on disk when it returns), as before reading went flat: a ratio of at most 0.71.
# Met or missed is judged on the median ratio and on the largest peak.
# Usage: bench/zip_flat.sh BUILD_DIR [ROUNDS]   (3 rounds unless told)
# Environment (optional):
#   BASELINE      the build folder of an earlier tarvozip, timed in the same rounds
#   ZIPFLAT_CPUS  the cores every run is pinned to (default 2)
#   ZIPFLAT_ROOT  the folder the data is made in (default the system temp folder; about 6 GB)
#   KEEP=1        keep the data for the next run (removed at the end otherwise)
set -euo pipefail
build=${1:-build-bench}
rounds=${2:-3}
cpus=${ZIPFLAT_CPUS:-2}
tarvozip=$(cd "$build/bin" && pwd)/tarvozip
baseline=
[ -z "${BASELINE:-}" ] || baseline=$(cd "$BASELINE/bin" && pwd)/tarvozip
for program in "$tarvozip" $baseline unzip zip python3 /usr/bin/time bc taskset; do
  command -v "$program" >/dev/null || { echo "zip_flat.sh needs $program" >&2; exit 1; }
done
work=${ZIPFLAT_ROOT:-${TMPDIR:-/tmp}}/tarvo-flat-bench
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

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }

# "SECONDS PEAK_KB" of a shell command pinned to the cores, the output folder fresh and the
# disk settled.
measure() {
  rm -rf "$work/out" "$work/new.zip"
  sync
  local start end
  start=$(date +%s.%N)
  taskset -c "$cpus" /usr/bin/time -f "%M" -o "$work/.time" bash -c "$1" >/dev/null
  end=$(date +%s.%N)
  rm -rf "$work/out" "$work/new.zip"
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/.time")"
}

echo "pinned to cores $cpus; data on $(stat -f -c %T "$work") in $work; $rounds rounds, programs taking turns"
[ -z "$baseline" ] || echo "baseline: $baseline"
printf "%-14s %-18s %8s %8s   %-22s %-10s %s\n" "set/command" "program" "min s" "median s" "ratio to theirs" "peak MB" "goal"
missed=()
for set in large small; do
  archive="$work/$set.zip"
  cat "$archive" >/dev/null
  for command in list test extract create; do
    case $command in
      list) against="unzip -l" theirs="unzip -l $archive" ours="list $archive" ;;
      test) against="unzip -tq" theirs="unzip -tq $archive" ours="test $archive" ;;
      extract) against="unzip -qo + sync" theirs="unzip -qo $archive -d $work/out && sync -f $work/out" ours="extract $archive $work/out" ;;
      create) against="zip -q -r" theirs="cd $work/$set && zip -q -r $work/new.zip ." ours="create $work/new.zip ." ;;
    esac
    commands=("$theirs" "$tarvozip $ours")
    names=("$against" "tarvozip")
    if [ -n "$baseline" ]; then commands+=("$baseline $ours"); names+=("baseline"); fi
    [ "$command" = create ] && for ((i = 1; i < ${#commands[@]}; i++)); do commands[$i]="cd $work/$set && ${commands[$i]}"; done
    seconds=() peaks=()
    for ((r = 0; r < rounds; r++)); do
      for ((k = 0; k < ${#commands[@]}; k++)); do
        i=$(((k + r) % ${#commands[@]}))
        read -r t m <<<"$(measure "${commands[$i]}")"
        seconds[$i]+="$t " peaks[$i]+="$m "
      done
    done
    read -r -a theirs_times <<<"${seconds[0]}"
    for ((i = 0; i < ${#commands[@]}; i++)); do
      read -r -a times <<<"${seconds[$i]}"
      label=""
      [ "$i" -gt 0 ] || label="$set/$command"
      line=$(printf "%-14s %-18s %8.2f %8.2f" "$label" "${names[$i]}" "$(minimum "${times[@]}")" "$(median "${times[@]}")")
      if [ "$i" -gt 0 ]; then
        ratios=()
        for ((r = 0; r < rounds; r++)); do ratios+=("$(echo "${times[$r]} / ${theirs_times[$r]}" | bc -l)"); done
        ratio=$(median "${ratios[@]}")
        read -r -a kb <<<"${peaks[$i]}"
        peak=$(echo "$(maximum "${kb[@]}") / 1024" | bc -l)
        verdict=met
        [ "$(echo "$peak <= 32" | bc -l)" = 1 ] || verdict=MISSED
        goal="<= 32 MB"
        if [ "$command" = extract ]; then
          goal="<= 32 MB, ratio <= 0.71"
          [ "$(echo "$ratio <= 0.71" | bc -l)" = 1 ] || verdict=MISSED
        fi
        [ "$i" -gt 1 ] || [ "$verdict" = met ] || missed+=("$set/$command")
        line+=$(printf "   min %5.2f median %5.2f %8.1f   %s %s" "$(minimum "${ratios[@]}")" "$ratio" "$peak" "$goal" "$verdict")
      fi
      echo "$line"
    done
  done
done
if [ ${#missed[@]} -eq 0 ]; then echo "tarvozip met every goal"; else echo "tarvozip missed the goal of: ${missed[*]}"; fi
