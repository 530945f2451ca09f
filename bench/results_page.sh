#!/usr/bin/env bash
# The results page of 100,000 projects in headless Chromium (bench/results_page.py).
# Usage: bench/results_page.sh BENCH_BUILD_DIR
set -euo pipefail
build=${1:-build-bench}
cd "$(dirname "$0")/.."
PYTHONDONTWRITEBYTECODE=1 python3 bench/results_page.py "$build/bin"
