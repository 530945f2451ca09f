#!/usr/bin/env bash
# Tries the Debian package as a user would, as root: its dependencies cover what its programs
# and libraries link (as dpkg-shlibdeps finds it), apt-get installs it, the programs run from
# PATH (their versions, a man page, an unattended run over the demo set in one process and in
# two workers), and apt-get removes it again. Refuses to start when the package is installed
# already (it would remove someone's installation).
# Usage: scripts/try-package.sh FILE.deb
set -euo pipefail
deb=$(realpath "$1")
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
  echo "$name is installed already: remove it first (apt-get purge $name)" >&2
  exit 1
fi
work=$(mktemp -d)
installed=
cleanup() {
  if [ -n "$installed" ]; then apt-get purge -y -q "$name" >/dev/null </dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Every package that dpkg-shlibdeps finds the ELF files need is a dependency of the package.
mkdir -p "$work/debian/$name/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
dpkg-deb -x "$deb" "$work/debian/$name"
needed=$(cd "$work" && dpkg-shlibdeps -O -L"debian/$name/usr/lib/kpj5" -l"debian/$name/usr/lib/kpj5" \
  "debian/$name"/usr/bin/* "debian/$name"/usr/lib/kpj5/*.so 2>/dev/null | sed 's/^shlibs:Depends=//')
declared=",$(dpkg-deb -f "$deb" Depends | tr -d ' '),"
for package in $(echo "$needed" | tr ',' '\n' | sed 's/(.*//; s/ //g'); do
  if ! echo "$declared" | grep -q ",$package[,(]"; then
    echo "$name does not depend on $package, which its files link" >&2
    exit 1
  fi
done
rm -rf "$work/debian"

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" </dev/null >/dev/null

cd "$work"
for program in kpj5host kpj5samples tarvozip; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || { echo "$program is not on PATH" >&2; exit 1; }
  [ "$("$program" --version)" = "$program $version" ] || { echo "$program --version: wrong" >&2; exit 1; }
done
if ! man_errors=$(LANG=C.UTF-8 MANWIDTH=80 man --warnings kpj5host 2>&1 >/dev/null) || [ -n "$man_errors" ]; then
  echo "man kpj5host: $man_errors" >&2
  exit 1
fi
kpj5samples projects >/dev/null
# Nothing names the engine, the migrations or a display: the host finds them from /usr/bin.
for jobs in 1 2; do
  rm -rf reports && mkdir reports
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u RDMEngine -u KPJ5HOST_MIGRATIONS \
    kpj5host --run-tool --projects projects --reports reports --progress never --quiet --jobs $jobs \
    </dev/null 2>host.err || status=$?
  # The demo set holds abnormal projects and projects that fail to open on purpose.
  counts=$(python3 -c 'import json, sys; c = json.load(open(sys.argv[1]))["run"]["counts"]
print(c["projects"], c["abnormal"], c["openingErrors"], c["skipped"])' reports/升级报告/results.json)
  if [ $status -ne 5 ] || [ "$counts" != "14 6 2 1" ]; then
    echo "kpj5host --run-tool --jobs $jobs from PATH: exit $status, counts $counts (expected 5, 14 6 2 1)" >&2
    cat host.err >&2
    exit 1
  fi
done
echo "$name $version: installs, runs from PATH, removes again"
