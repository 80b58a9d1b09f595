#!/usr/bin/env bash
# The host program with a display: its box is a real dialog captioned "Olm/KV^PNZ"; Return
# closes it, and the program fades out and ends.
# usage: e2e_host_dialog.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
bin=$2
prog=$bin/shell/brackwater
[ -x "$prog" ] || { echo "SKIP: no host program in $bin"; exit 0; }
source "$1/tests/e2e/wait.sh"
needs Xvfb xdotool xwininfo
work_start
start_display "$work" 800x600x24 || { echo FAIL; exit 1; }

LSAN_OPTIONS=suppressions=$1/tests/e2e/lsan.supp SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/capture.raw" \
  timeout 300 "$prog" \
  </dev/null >"$work/stdout" 2>&1 &
app=$!
pids+=($app)
# The box falls back to the terminal (its "[ OK ]" prompt) when SDL cannot show a dialog, e.g.
# without an X core font (Debian's xfonts-base).
fell_back() { grep -q '^\[ OK \]' "$work/stdout"; }
dialog() { w=$(xwininfo -root -tree | awk '/"Olm\/KV\^PNZ"/ {print $1; exit}'); [ -n "$w" ] || fell_back; }
# On a loaded machine the dialog's process starts slowly.
wait_for 120 "a dialog captioned Olm/KV^PNZ" dialog || { echo "FAIL: no dialog appeared"; cat "$work/stdout"; exit 1; }
if fell_back; then echo "FAIL: the box fell back to the terminal instead of a dialog:"; cat "$work/stdout"; exit 1; fi
echo "dialog: window $w"
sleep 1
kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended while its box was open"; exit 1; }
closed=$(date +%s%N)
xdotool windowfocus --sync "$w" key Return
rc=0; wait "$app" || rc=$?
took=$((($(date +%s%N) - closed) / 1000000))
echo "exit status $rc, $took ms after Return"
# 1000 ms of fade and the buffer's lead; the limit only catches a program that hangs.
[ "$rc" -eq 0 ] && [ "$took" -lt "$wait_exit_ms" ] || { echo FAIL; exit 1; }
echo OK
