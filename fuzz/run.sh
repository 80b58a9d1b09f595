#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from the seed corpora, several at once.
# Usage: fuzz/run.sh [SECONDS per target, default 60] [BUILD_DIR, default build/fuzz]
# Every fuzz_* program of BUILD_DIR/fuzz runs (fuzz_seeds writes the corpora first); findings
# (crash-*, leak-*, timeout-*) land in BUILD_DIR/findings; the exit status is 1 if any.
# BW_FUZZ_JOBS sets how many run at once (default: half the cores, at least 1).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/fuzz}
corpus=$build/corpus
findings=$build/findings
jobs=${BW_FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
targets=()
for f in "$build"/fuzz/fuzz_*; do
  name=${f##*/fuzz_}
  [ -x "$f" ] && [ "$name" != seeds ] && targets+=("$name")
done
((${#targets[@]})) || { echo "fuzz/run.sh: no fuzz targets in $build/fuzz" >&2; exit 1; }
for t in "${targets[@]}"; do mkdir -p "$corpus/$t"; done
mkdir -p "$findings"
"$build/fuzz/fuzz_seeds" "$PWD" "$corpus"

# One target: the seeds stay in its corpus directory, which also collects what the run finds new.
# Its exit status goes to a file beside its log.
run_one() {
  local target=$1 log=$build/fuzz_$1.log rc=0
  "$build/fuzz/fuzz_$target" "$corpus/$target" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/${target}-" \
    >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.status"
}
echo "== ${#targets[@]} fuzz targets for ${seconds}s each, $jobs at a time: ${targets[*]}"
for t in "${targets[@]}"; do
  rm -f "$build/fuzz_$t.log.status"
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_one "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  log=$build/fuzz_$t.log
  if [ "$(cat "$log.status" 2>/dev/null)" = 0 ]; then
    echo "== fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs," \
      "peak $(grep -E '^stat::peak_rss_mb' "$log" | awk '{print $2}') MB"
  else
    status=1
    echo "== fuzz_$t FAILED:"
    tail -n 40 "$log"
  fi
done
exit $status
