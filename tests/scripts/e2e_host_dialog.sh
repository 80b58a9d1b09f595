#!/usr/bin/env bash
# The host program with a display: its box is a real dialog captioned "Olm/KV^PNZ"; Return
# closes it, and the program fades out and ends.
# usage: e2e_host_dialog.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
bin=$2
prog=$bin/shell/brackwater
[ -x "$prog" ] || { echo "SKIP: no host program in $bin"; exit 0; }
for t in Xvfb xdotool xwininfo; do
  command -v $t >/dev/null || { echo "SKIP: $t is not installed"; exit 0; }
done
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
Xvfb -displayfd 9 -screen 0 800x600x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")

LSAN_OPTIONS=suppressions=$1/tests/e2e/lsan.supp SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" \
  timeout 60 "$prog" \
  </dev/null >"$work/stdout" 2>&1 &
app=$!
pids+=($app)
w=
# Up to 30 s for the box: on a loaded machine the dialog's process starts slowly.
for i in $(seq 300); do
  w=$(xwininfo -root -tree | awk '/"Olm\/KV\^PNZ"/ {print $1; exit}')
  [ -n "$w" ] && break
  sleep 0.1
done
[ -n "$w" ] || { echo "FAIL: no dialog captioned Olm/KV^PNZ appeared"; cat "$work/stdout"; exit 1; }
echo "dialog: window $w"
sleep 1
kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended while its box was open"; exit 1; }
closed=$(date +%s%N)
xdotool windowfocus --sync "$w" key Return
rc=0; wait "$app" || rc=$?
took=$((($(date +%s%N) - closed) / 1000000))
echo "exit status $rc, $took ms after Return"
[ "$rc" -eq 0 ] && [ "$took" -lt 3000 ] || { echo FAIL; exit 1; }
if grep -q '^\[ OK \]' "$work/stdout"; then echo "FAIL: fell back to the terminal"; exit 1; fi
echo OK
