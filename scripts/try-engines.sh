#!/usr/bin/env bash
# make try-engines: the shard recipes of docs/scale.md on real engines on this machine (GNU
# parallel over ssh to an sshd on localhost, a job array on a one-node Slurm), each merged tree
# compared with a lone run. Installs the Debian packages it needs when some are missing (as
# root; otherwise it prints the command and fails); starts and stops the daemons itself.
set -euo pipefail

build=${1:-build}
packages=(openssh-server openssh-client rsync parallel slurmctld slurmd slurm-client munge)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  # The packages' own services are not started: the script starts what it needs, privately.
  policy=/usr/sbin/policy-rc.d
  made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made_policy=1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q </dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  [ -z "$made_policy" ] || rm -f "$policy"
fi

exec python3 "$(dirname "$0")/try_engines.py" --bin "$build/bin" --docs "$(dirname "$0")/../docs"
