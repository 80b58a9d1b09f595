#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from the seed corpora.
# Usage: fuzz/run.sh [SECONDS per target, default 60] [BUILD_DIR, default build/fuzz]
# Findings (crash-*, leak-*, timeout-*) land in BUILD_DIR/findings; the exit status is 1 if any.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build/fuzz}
corpus=$build/corpus
findings=$build/findings
mkdir -p "$corpus"/{image,midi,patch_text,payload} "$findings"
"$build/fuzz/fuzz_seeds" "$PWD" "$corpus"
status=0
for target in image midi patch_text payload; do
  echo "== fuzz_$target for ${seconds}s"
  log=$build/fuzz_$target.log
  # The seeds stay in the corpus directory, which also collects what the run finds new.
  if ! "$build/fuzz/fuzz_$target" "$corpus/$target" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/${target}-" \
      >"$log" 2>&1; then
    status=1
    tail -n 40 "$log"
  fi
  grep -E '(DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
done
exit $status
