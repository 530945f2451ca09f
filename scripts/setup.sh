#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when some are missing
# (groff-base and man-db render the man pages, dpkg-dev checks the Debian package).
# As root it runs apt-get itself; otherwise it prints the command and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  zlib1g-dev libsqlite3-dev qt6-base-dev libgtest-dev libgmock-dev libinih-dev libbz2-dev libdeflate-dev
  libbenchmark-dev libssl-dev
  zip unzip p7zip-full sqlite3 openssl python3 libarchive-tools time bc parallel
  groff-base man-db dpkg-dev
  clang libclang-rt-14-dev
  fonts-wqy-zenhei qt6-translations-l10n libc-l10n
  chromium python3-junitparser
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q </dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
