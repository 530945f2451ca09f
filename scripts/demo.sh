#!/usr/bin/env bash
# The demo: writes the demo projects, runs the upgrade test unattended over them with the
# host, and shows where the reports are. Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
bin="$build/bin"
for program in kpj5host kpj5samples; do
  if [ ! -x "$bin/$program" ]; then
    echo "The demo needs $bin/$program, which this build does not make yet." >&2
    exit 1
  fi
done
