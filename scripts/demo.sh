#!/usr/bin/env bash
# The demo: writes the demo projects, runs the upgrade test unattended over them with the
# host, and shows where the reports are and which projects came out abnormal.
# Usage: scripts/demo.sh [BUILD_DIR [DEMO_FOLDER]]   the programs of a build (default build/)
#        scripts/demo.sh --installed [DEMO_FOLDER]   the installed programs, found on PATH
set -euo pipefail
installed=
demo=
if [ "${1:-}" = --installed ]; then
  installed=1
  demo=$(realpath -m "${2:-kpj5-demo}")
elif [ -n "${2:-}" ]; then
  demo=$(realpath -m "$2")
fi
cd "$(dirname "$0")/.."
if [ -z "$installed" ]; then
  build=${1:-build}
  bin="$(pwd)/$build/bin"
  demo=${demo:-$(pwd)/$build/demo}
  for file in kpj5host kpj5samples libUpdateTest.so libRDMEngine.so libTarvoRuntime.so; do
    if [ ! -e "$bin/$file" ]; then
      echo "演示需要 $bin/$file；请先构建（make build）。" >&2
      exit 1
    fi
  done
  samples="$bin/kpj5samples"
else
  for program in kpj5host kpj5samples; do
    if ! command -v "$program" >/dev/null; then
      echo "演示需要 PATH 上的 $program；请先安装（make install，或 apt-get install 本项目的 .deb 包）。" >&2
      exit 1
    fi
  done
  samples=kpj5samples
fi

# The demo folder belongs to the demo alone: it is made anew on every run.
rm -rf "$demo"
mkdir -p "$demo/host" "$demo/reports"

echo "== 写入演示工程"
"$samples" "$demo/projects" | tee "$demo/samples.txt"
password=$(sed -n 's/.*密码：\(.*\)$/\1/p' "$demo/samples.txt" | head -n 1)

# The unattended configuration lies beside the host's executable, so the demo of a build runs
# a host of its own: the programs linked (or copied) into the demo folder, never a file of the
# build. An installed host is not copied: it is given the same configuration with --config.
ini="$demo/host/UpdateTest.ini"
printf '[PathConfig]\r\nLogPath=%s\r\nUpdateFilePath=%s\r\n' "$demo/reports" "$demo/projects" >"$ini"
if [ -z "$installed" ]; then
  for file in kpj5host libUpdateTest.so libRDMEngine.so libTarvoRuntime.so; do
    ln "$bin/$file" "$demo/host/$file" 2>/dev/null || cp "$bin/$file" "$demo/host/$file"
  done
  cp -r "$bin/migrations" "$demo/host/migrations"
  host=("$demo/host/kpj5host" --run-tool)
else
  host=(kpj5host --run-tool --config "$ini")
fi

# Qt wants a private runtime folder; without one it only complains.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
fi

echo
echo "== 无人值守运行升级测试：${host[*]}"
status=0
QT_QPA_PLATFORM=offscreen python3 scripts/run-with-terminal.py "$password" -- "${host[@]}" || status=$?

summary="$demo/reports/升级报告/升级报告.txt"
echo
case $status in
  0) echo "运行结束：每个工程都已处理，没有异常工程。" ;;
  1) echo "运行没有开始（UpdateTest.ini 中的文件夹不存在）。" ;;
  4) echo "运行结束，有异常工程（退出状态 4）。" ;;
  5) echo "运行结束，有无法处理的工程（退出状态 5）。" ;;
  *) echo "运行因出错而结束（退出状态 $status）。" ;;
esac
echo "结果：$demo/reports/升级报告/index.html（旁边还有 results.json 和 results.xml）"
echo "报告：$demo/reports/升级报告/"
echo "异常工程的副本：$demo/reports/异常工程/"
if [ -f "$summary" ]; then
  echo "汇总报告（$summary）："
  sed 's/\r$//; s/^/  /' "$summary"
  abnormal=$(grep -c '' "$summary" || true)
  echo "异常工程：$abnormal 个"
fi
if [ -d "$demo/reports/异常工程" ]; then
  echo "打不开的工程：$(find "$demo/reports/异常工程" -type f | wc -l) 个"
fi

# Where each demo project's outcome shows: an unattended run writes the reports of abnormal
# projects and of projects that failed to open; the others pass without a report.
echo
echo "演示工程及其报告："
(cd "$demo/projects" && find . -type f ! -name 'kpj5samples.manifest' | sed 's|^\./||' | sort) | while read -r project; do
  name=$(basename "$project")
  report="$demo/reports/升级报告/$project/${name%.*}.txt"
  echo "  $project"
  if [ -f "$report" ]; then
    echo "      -> ${report#"$demo/"}"
  else
    echo "      -> 没有报告：在允许误差内（无人值守运行只为异常的工程写报告）"
  fi
done
# The demo set holds abnormal projects and projects that fail to open on purpose: exit codes
# 4 and 5 are the run working as it should.
case $status in
  0 | 4 | 5) exit 0 ;;
  *) exit $status ;;
esac
