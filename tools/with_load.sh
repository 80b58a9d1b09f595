#!/usr/bin/env bash
# Runs a command beside a load of one busy process per core (or N), as a shared machine has.
# Usage: tools/with_load.sh [-n N] COMMAND [ARG...]
# The busy processes run at normal priority and end with the command; its exit status is kept.
set -euo pipefail
n=$(nproc)
if [ "${1:-}" = -n ]; then n=$2; shift 2; fi
case "${1:-}" in
  ""|-h|--help) sed -n '2,4p' "$0" | sed 's/^# //'; exit 0 ;;
esac
pids=()
stop() { kill "${pids[@]}" 2>/dev/null || true; wait "${pids[@]}" 2>/dev/null || true; }
trap stop EXIT
for ((i = 0; i < n; i++)); do
  bash -c 'while :; do :; done' &
  pids+=($!)
done
echo "with_load.sh: $n busy processes beside: $*" >&2
rc=0
"$@" || rc=$?
exit $rc
