#!/usr/bin/env bash
# Render speed of the program's engine: songtool.exe from the windows preset (the engine
# objects the program links, built with the same flags) renders the shipped song under Wine
# on one core; prints each run's speed and the median against the 20x real-time target.
# usage: bench/program_speed.sh [WINDOWS_BUILD_DIR] [RUNS]   (default build/windows, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
win=${1:-build/windows}
runs=${2:-5}
tool=$win/tools/songtool.exe
song=songs/brackwater/brackwater.img
command -v wine >/dev/null || { echo "program speed: Wine is not installed (tests/e2e/wine_deps.sh)"; exit 1; }
[ -f "$tool" ] || { echo "program speed: $tool is missing; build the windows preset"; exit 1; }
tool=$(realpath "$tool")
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$work
timeout 180 wineboot -i >/dev/null 2>&1
cp "$song" "$work/song.img"
speeds=()
for i in $(seq "$runs"); do
  s=$(cd "$work" && taskset -c 0 timeout 600 wine "$tool" render song.img out.wav --threads 1 2>&1 |
      sed -n 's/^speed: \([0-9.]*\)x real time.*/\1/p')
  echo "run $i: ${s}x real time"
  speeds+=("$s")
done
median=$(printf '%s\n' "${speeds[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
verdict=$(awk -v m="$median" 'BEGIN {print (m >= 20) ? "meets" : "misses"}')
echo "program engine: median ${median}x real time on one core ($verdict the 20x target)"
