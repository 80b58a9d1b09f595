#!/usr/bin/env bash
# Whole-song render speed by thread count, as ratios measured side by side: songtool render at
# --threads 1 against the default and against --threads 4, in alternating pairs, first on the
# machine as it is and then beside a load this script starts (one busy process per core).
# usage: bench/thread_speed.sh [--songtool PATH] [--against PATH] [--pairs N] [--load-pairs N]
#                              [--no-load] [SONG...]
#   --songtool PATH  the songtool to measure (default build/release/tools/songtool)
#   --against PATH   another songtool (an older build) measured at --threads 1 beside it
#   --pairs N        pairs per comparison (default 5); each ratio is the median of its pairs
#   --load-pairs N   pairs per comparison beside the load (default 9: two runs of one command
#                    differ widely there)
#   --no-load        skips the run beside the busy processes
#   SONG             images or sources to render (default the shipped song, and the General
#                    MIDI song tttheme2.mid with --patches general when it is installed)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/release/tools/songtool
against=""
pairs=5
loadPairs=9
load=1
songs=()
while [ $# -gt 0 ]; do
  case $1 in
    --songtool) tool=$2; shift 2 ;;
    --against) against=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --load-pairs) loadPairs=$2; shift 2 ;;
    --no-load) load=0; shift ;;
    -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "thread speed: unknown option $1" >&2; exit 1 ;;
    *) songs+=("$1"); shift ;;
  esac
done
[ -x "$tool" ] || { echo "thread speed: $tool is missing; build the release preset" >&2; exit 1; }
[ -z "$against" ] || [ -x "$against" ] || { echo "thread speed: $against is not a program" >&2; exit 1; }
if [ ${#songs[@]} -eq 0 ]; then
  songs=(songs/brackwater/brackwater.img)
  gm=/usr/share/games/openttd/baseset/openmsx/tttheme2.mid
  [ -f "$gm" ] && songs+=("$gm")
fi
work=$(mktemp -d)
busy=()
stop_load() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null || true; done
  busy=()
}
trap 'stop_load; rm -rf "$work"' EXIT

# speed TOOL SONG ARGS...: the render's speed as a multiple of real time; the threads it
# reported using go to $work/threads.
speed() {
  local t=$1 song=$2
  shift 2
  local extra=()
  case $song in *.mid) extra=(--patches general) ;; esac
  "$t" render "$song" "$work/out.wav" "${extra[@]}" "$@" 2>"$work/err" >/dev/null || true
  sed -n 's/^speed: [0-9.]*x real time \{0,1\}//p' "$work/err" >"$work/threads"
  sed -n 's/^speed: \([0-9.]*\)x real time.*/\1/p' "$work/err"
}

# compare NAME SONG TOOL_A "ARGS_A" TOOL_B "ARGS_B": $n pairs of B against A, in alternating
# order; prints the median speeds, the median of B / A and the threads B's renders reported.
compare() {
  local name=$1 song=$2 ta=$3 aa=$4 tb=$5 ab=$6 i a b
  local ratios=() as=() bs=() used=()
  for i in $(seq "$n"); do
    if [ $((i % 2)) -eq 1 ]; then
      a=$(speed "$ta" "$song" $aa); b=$(speed "$tb" "$song" $ab); used+=("$(cat "$work/threads")")
    else
      b=$(speed "$tb" "$song" $ab); used+=("$(cat "$work/threads")"); a=$(speed "$ta" "$song" $aa)
    fi
    if [ -z "$a" ] || [ -z "$b" ]; then
      printf '  %-34s a render failed (%s %s)\n' "$name" "$([ -z "$a" ] && echo "$ta $aa" || echo "$tb $ab")" "$song"
      return 0
    fi
    as+=("$a"); bs+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", b / a}')")
  done
  med() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
  printf '  %-34s %7sx against %7sx: ratio %s (pairs: %s)\n' "$name" "$(med "${bs[@]}")" "$(med "${as[@]}")" \
    "$(med "${ratios[@]}")" "${ratios[*]}"
  # The first of B's renders tells how many threads the default took and how often they shared.
  case $ab in *--threads\ 1*) ;; *) [ -z "${used[0]}" ] || printf '  %-34s %s\n' "" "(${used[0]})" ;; esac
}

cores=$(nproc)
run_all() {
  n=$1
  for song in "${songs[@]}"; do
    echo " $(basename "$song"):"
    compare "default threads / --threads 1" "$song" "$tool" "--threads 1" "$tool" ""
    compare "--threads 4 / --threads 1" "$song" "$tool" "--threads 1" "$tool" "--threads 4"
    [ -z "$against" ] || compare "--threads 1 / the other songtool's" "$song" "$against" "--threads 1" "$tool" "--threads 1"
  done
}

echo "machine as it is ($cores cores, load $(cut -d' ' -f1-3 /proc/loadavg)):"
run_all "$pairs"
if [ "$load" = 1 ]; then
  for i in $(seq "$cores"); do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
  sleep 1
  echo "beside $cores busy processes (load $(cut -d' ' -f1-3 /proc/loadavg)):"
  run_all "$loadPairs"
  stop_load
fi
