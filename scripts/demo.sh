#!/usr/bin/env bash
# The demo: writes the demo projects, runs the upgrade test unattended over them with the
# host, and shows where the reports are and which projects came out abnormal.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
bin="$(pwd)/$build/bin"
demo="$(pwd)/$build/demo"

for file in kpj5host kpj5samples libUpdateTest.so libRDMEngine.so libTarvoRuntime.so; do
  if [ ! -e "$bin/$file" ]; then
    echo "The demo needs $bin/$file; build it first (make build)." >&2
    exit 1
  fi
done

# The demo folder belongs to the demo alone: it is made anew on every run.
rm -rf "$demo"
mkdir -p "$demo/host" "$demo/reports"

echo "== Writing the demo projects"
"$bin/kpj5samples" "$demo/projects" | tee "$demo/samples.txt"
password=$(sed -n 's/.*密码：\(.*\)$/\1/p' "$demo/samples.txt" | head -n 1)

# The unattended configuration lies beside the host's executable, so the demo runs a host of
# its own: the programs linked (or copied) into the demo folder, never a file of the build.
for file in kpj5host libUpdateTest.so libRDMEngine.so libTarvoRuntime.so; do
  ln "$bin/$file" "$demo/host/$file" 2>/dev/null || cp "$bin/$file" "$demo/host/$file"
done
cp -r "$bin/migrations" "$demo/host/migrations"
printf '[PathConfig]\r\nLogPath=%s\r\nUpdateFilePath=%s\r\n' "$demo/reports" "$demo/projects" \
  > "$demo/host/UpdateTest.ini"

# Qt wants a private runtime folder; without one it only complains.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi

echo
echo "== Running the upgrade test unattended: $demo/host/kpj5host --run-tool"
status=0
QT_QPA_PLATFORM=offscreen python3 scripts/run-with-terminal.py "$password" -- \
  "$demo/host/kpj5host" --run-tool || status=$?

summary="$demo/reports/升级报告/升级报告.txt"
echo
case $status in
  0) echo "The run finished: every project processed, none abnormal." ;;
  1) echo "The run did not start (a folder of UpdateTest.ini is missing)." ;;
  4) echo "The run finished with abnormal projects (exit status 4)." ;;
  5) echo "The run finished with projects that could not be processed (exit status 5)." ;;
  *) echo "The run ended with an error (exit status $status)." ;;
esac
echo "Results:          $demo/reports/升级报告/index.html (results.json, results.xml beside it)"
echo "Reports:          $demo/reports/升级报告/"
echo "Abnormal copies:  $demo/reports/异常工程/"
if [ -f "$summary" ]; then
  echo "Summary ($summary):"
  sed 's/\r$//; s/^/  /' "$summary"
  abnormal=$(grep -c '' "$summary" || true)
  echo "Abnormal projects: $abnormal"
fi
if [ -d "$demo/reports/异常工程" ]; then
  echo "Projects that failed to open: $(find "$demo/reports/异常工程" -type f | wc -l)"
fi

# Where each demo project's outcome shows: an unattended run writes the reports of abnormal
# projects and of projects that failed to open; the others pass without a report.
echo
echo "Demo projects and their reports:"
(cd "$demo/projects" && find . -type f ! -name 'kpj5samples.manifest' | sed 's|^\./||' | sort) | while read -r project; do
  name=$(basename "$project")
  report="$demo/reports/升级报告/$project/${name%.*}.txt"
  if [ -f "$report" ]; then
    echo "  $project"
    echo "      -> ${report#"$demo/"}"
  else
    echo "  $project"
    echo "      -> no report: within tolerance (an unattended run reports abnormal projects only)"
  fi
done
# The demo set holds abnormal projects and projects that fail to open on purpose: exit codes
# 4 and 5 are the run working as it should.
case $status in
  0 | 4 | 5) exit 0 ;;
  *) exit $status ;;
esac
